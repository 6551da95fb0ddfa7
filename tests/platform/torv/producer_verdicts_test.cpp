// The verdicts of trial loads outlive the program that made them: a program started again
// takes them from the store in the user's cache folder instead of trying each producer file
// anew. Each run here is a fresh process (the discovery probe, with the SDK linked into it),
// beside a trial helper that writes down each file it is asked to try before it tries it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_producer.h"

namespace {

// Lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Copy(const std::string& from, const std::string& to, mode_t mode) {
    ::unlink(to.c_str());
    if (!damaged_producer::Write(to, damaged_producer::Read(from))) {
        return false;
    }
    return ::chmod(to.c_str(), mode) == 0;
}

class ProducerVerdicts : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/torv_verdicts_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        cache_ = root_ + "/cache";
        store_ = cache_ + "/vyn_torv/producer_verdicts";
        gentl_ = root_ + "/gentl";
        good_ = gentl_ + "/good.cti";
        crashing_ = gentl_ + "/crashing.cti";
        ASSERT_EQ(::mkdir(gentl_.c_str(), 0700), 0);
        ASSERT_TRUE(Copy(std::string(KELVANE_PRODUCER_DIR) + "/kelvane_sim_gev.cti", good_, 0644));
        ASSERT_TRUE(Copy(KELVANE_CRASHING_PRODUCER, crashing_, 0644));

        // The probe beside a helper that notes each trial and hands it to the real helper.
        const std::string withHelper = root_ + "/with_helper";
        ASSERT_EQ(::mkdir(withHelper.c_str(), 0700), 0);
        probe_ = withHelper + "/probe";
        ASSERT_TRUE(Copy(KELVANE_DISCOVERY_PROBE, probe_, 0755));
        trials_ = root_ + "/trials";
        const std::string helper = withHelper + "/vyn_torv_producer_trial";
        std::ofstream(helper) << "#!/bin/sh\necho \"$1\" >> '" << trials_ << "'\nexec '" << KELVANE_TRIAL_HELPER
                              << "' \"$1\"\n";
        ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // Runs a probe once with the given cache folder; its standard output and error.
    std::string Run(const std::string& probe, const std::string& cacheHome) const {
        // A probe that hangs on the store fails the test instead of holding it up.
        const std::string command = "XDG_CACHE_HOME='" + cacheHome + "' GENICAM_GENTL64_PATH='" + gentl_ +
                                    "' timeout 120 '" + probe + "' 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return output;
        }
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            output.append(chunk, got);
        }
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << output;
        return output;
    }
    std::string Run() const { return Run(probe_, cache_); }

    // What the probe said of one producer file.
    static std::string Outcome(const std::string& output, const std::string& path) {
        for (const std::string& line : Lines(output)) {
            for (const char* start : {"loaded ", "refused "}) {
                if (line.rfind(start + path + ":", 0) == 0) {
                    return line;
                }
            }
        }
        return "no outcome for " + path + " in: " + output;
    }

    // The files the helper was asked to try so far, in order.
    std::vector<std::string> Trials() const { return Lines(damaged_producer::Read(trials_)); }

    // The good producer loaded and its cameras were found; the crashing one was refused
    // with the verdict of a trial.
    void ExpectTheUsualOutcomes(const std::string& output) const {
        const std::string good = Outcome(output, good_);
        EXPECT_EQ(good.rfind("loaded ", 0), 0u) << good;
        EXPECT_EQ(good.find(": 0 cameras"), std::string::npos) << good;
        EXPECT_EQ(good.find(": -1 cameras"), std::string::npos) << good;
        const std::string crashing = Outcome(output, crashing_);
        EXPECT_EQ(crashing.rfind("refused ", 0), 0u) << crashing;
        EXPECT_NE(crashing.find("trial load in a separate process"), std::string::npos) << crashing;
    }

    // A line of the store's format on the good producer as it is now.
    std::string StoreLineOnTheGoodProducer(const std::string& verdict) const {
        struct stat info {};
        EXPECT_EQ(::stat(good_.c_str(), &info), 0);
        return std::to_string(info.st_size) + "\t" + std::to_string(info.st_mtim.tv_sec) + "\t" +
               std::to_string(info.st_mtim.tv_nsec) + "\t" + std::to_string(info.st_ino) + "\t" + good_ + "\t" +
               verdict + "\n";
    }

    std::string root_;
    std::string cache_;
    std::string store_;
    std::string gentl_;
    std::string good_;
    std::string crashing_;
    std::string probe_;
    std::string trials_;
};

TEST_F(ProducerVerdicts, AreTakenFromTheStoreByTheNextRunWithoutATrial) {
    const std::string first = Run();
    ExpectTheUsualOutcomes(first);
    std::vector<std::string> tried = Trials();
    std::sort(tried.begin(), tried.end());
    EXPECT_EQ(tried, (std::vector<std::string>{crashing_, good_}));

    // The store holds both verdicts, the refusal with its reason.
    const std::vector<std::string> stored = Lines(damaged_producer::Read(store_));
    ASSERT_EQ(stored.size(), 3u) << damaged_producer::Read(store_);
    for (const std::string& line : stored) {
        if (line.find(good_) != std::string::npos) {
            EXPECT_NE(line.find("\tloadable"), std::string::npos) << line;
        }
        if (line.find(crashing_) != std::string::npos) {
            EXPECT_NE(line.find("\trefused "), std::string::npos) << line;
            EXPECT_NE(line.find("trial load in a separate process"), std::string::npos) << line;
        }
    }

    // A new run reaches the same verdicts without asking the helper.
    const std::string second = Run();
    EXPECT_EQ(Outcome(second, good_), Outcome(first, good_));
    EXPECT_EQ(Outcome(second, crashing_), Outcome(first, crashing_));
    EXPECT_EQ(Trials().size(), 2u);

    // A program without the helper takes them too: it does not load the file that would kill it.
    const std::string alone = root_ + "/alone";
    ASSERT_EQ(::mkdir(alone.c_str(), 0700), 0);
    ASSERT_TRUE(Copy(KELVANE_DISCOVERY_PROBE, alone + "/probe", 0755));
    const std::string withoutHelper = Run(alone + "/probe", cache_);
    EXPECT_EQ(Outcome(withoutHelper, crashing_), Outcome(first, crashing_));
    EXPECT_EQ(Outcome(withoutHelper, good_), Outcome(first, good_));
}

TEST_F(ProducerVerdicts, AChangedFileIsTriedAgainAndVerdictsOnGoneFilesAreDropped) {
    Run();
    ASSERT_EQ(Trials().size(), 2u);

    // Touched, and written anew with the same content.
    const timespec later[2] = {{UTIME_OMIT, UTIME_OMIT}, {1700000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, good_.c_str(), later, 0), 0);
    ASSERT_TRUE(Copy(KELVANE_CRASHING_PRODUCER, crashing_, 0644));
    ExpectTheUsualOutcomes(Run());
    std::vector<std::string> tried = Trials();
    ASSERT_EQ(tried.size(), 4u);
    std::sort(tried.begin() + 2, tried.end());
    EXPECT_EQ(tried[2], crashing_);
    EXPECT_EQ(tried[3], good_);
    // One verdict per file: those on the files as they were are gone.
    EXPECT_EQ(Lines(damaged_producer::Read(store_)).size(), 3u) << damaged_producer::Read(store_);

    // The crashing file removed, the good one changed again: only its new verdict stays.
    ASSERT_EQ(::unlink(crashing_.c_str()), 0);
    const timespec again[2] = {{UTIME_OMIT, UTIME_OMIT}, {1700000100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, good_.c_str(), again, 0), 0);
    Run();
    EXPECT_EQ(Trials().size(), 5u);
    const std::vector<std::string> stored = Lines(damaged_producer::Read(store_));
    ASSERT_EQ(stored.size(), 2u) << damaged_producer::Read(store_);
    EXPECT_EQ(stored[1] + "\n", StoreLineOnTheGoodProducer("loadable"));
}

// Whatever lies where the store should be, the producers are tried as if there were none, and
// discovery goes on.
TEST_F(ProducerVerdicts, AStoreThatCannotBeReadIsIgnored) {
    struct Case {
        const char* what;
        std::string content;  // written as the store; empty for the cases made otherwise
        bool replaced;        // a regular file is written anew; anything else is left as it is
    };
    const std::string header = "vyn_torv producer verdicts 1\n";
    const std::string good = StoreLineOnTheGoodProducer("refused it was refused by the store");
    const std::vector<Case> cases = {
        {"not the store's format", "\x7f" "ELF\x01\x02 not a store\n", true},
        {"another version of the format", "vyn_torv producer verdicts 2\n" + good, true},
        {"lines that cannot be read",
         header + "1\t2\t3\n" + "x\t0\t0\t0\t" + good_ + "\tloadable\n" + "1\t0\t0\t1\trelative.cti\tloadable\n" +
             "1\t0\t2000000000\t1\t/a.cti\tloadable\n" + "1\t0\t0\t1\t/a%G0.cti\tloadable\n" +
             good.substr(0, good.find("refused ")) + "refused \n" + good.substr(0, good.find("refused ")) +
             "maybe\n" + good.substr(0, good.size() - 1),  // the last one cut short
         true},
        {"larger than a store grows", header + good + std::string(2 << 20, '#') + "\n", true},
        {"a FIFO", std::string(), false},
        {"a folder", std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + cache_ + "' '" + trials_ + "'").c_str());
        ASSERT_EQ(::mkdir(cache_.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((cache_ + "/vyn_torv").c_str(), 0700), 0);
        if (std::string(c.what) == "a FIFO") {
            ASSERT_EQ(::mkfifo(store_.c_str(), 0600), 0);
        } else if (std::string(c.what) == "a folder") {
            ASSERT_EQ(::mkdir(store_.c_str(), 0700), 0);
        } else {
            ASSERT_TRUE(damaged_producer::Write(store_, c.content));
        }

        ExpectTheUsualOutcomes(Run());
        EXPECT_EQ(Trials().size(), 2u);
        struct stat info {};
        ASSERT_EQ(::lstat(store_.c_str(), &info), 0);
        if (c.replaced) {
            ASSERT_TRUE(S_ISREG(info.st_mode));
            const std::vector<std::string> stored = Lines(damaged_producer::Read(store_));
            EXPECT_EQ(stored.size(), 3u) << damaged_producer::Read(store_);
        } else {
            EXPECT_FALSE(S_ISREG(info.st_mode));
        }
    }
}

// Where no cache folder can be made, each run tries the files as before.
TEST_F(ProducerVerdicts, WithoutACacheFolderEveryRunTriesTheFiles) {
    ExpectTheUsualOutcomes(Run(probe_, "/dev/null/cache"));
    ExpectTheUsualOutcomes(Run(probe_, "/dev/null/cache"));
    EXPECT_EQ(Trials().size(), 4u);
}

// A program whose folder lacks the helper checks the files by their structure alone, says so
// once, and still loads the good producer.
TEST_F(ProducerVerdicts, WithoutTheHelperFilesAreCheckedByTheirStructureAlone) {
    ASSERT_EQ(::unlink(crashing_.c_str()), 0);  // only a trial could tell; it would kill the probe
    const std::vector<damaged_producer::Damage> damages = damaged_producer::DamagedCopies(damaged_producer::Read(good_));
    ASSERT_FALSE(damages.empty());
    const std::string damaged = gentl_ + "/damaged.cti";
    ASSERT_TRUE(damaged_producer::Write(damaged, damages.front().content));
    const std::string alone = root_ + "/alone";
    ASSERT_EQ(::mkdir(alone.c_str(), 0700), 0);
    ASSERT_TRUE(Copy(KELVANE_DISCOVERY_PROBE, alone + "/probe", 0755));

    const std::string output = Run(alone + "/probe", cache_);
    const std::string good = Outcome(output, good_);
    EXPECT_EQ(good.rfind("loaded ", 0), 0u) << good;
    EXPECT_EQ(good.find(": 0 cameras"), std::string::npos) << good;
    const std::string refused = Outcome(output, damaged);
    EXPECT_EQ(refused.rfind("refused ", 0), 0u) << refused;
    EXPECT_NE(refused.find(damages.front().reason), std::string::npos) << refused;
    const std::string message = "torv: the helper 'vyn_torv_producer_trial' is not beside the camera SDK; "
                                "producer files are checked by their structure alone\n";
    const size_t said = output.find(message);
    EXPECT_NE(said, std::string::npos) << output;
    EXPECT_EQ(output.find(message, said + 1), std::string::npos) << output;
    // A check by structure alone is no verdict of a trial: nothing is stored.
    EXPECT_NE(::access(store_.c_str(), F_OK), 0);
}

}  // namespace
