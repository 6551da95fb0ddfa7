// The device manager's discovery as the viewer runs it (an update every second), beside real
// producer files that crash, spin, hang or load slowly: each file is tried once in a run and
// reported once, without a core file and without a copy of the program; the good producers'
// cameras are listed as soon as their producer answers, whatever the others do; and a program
// that dies of a producer's fault names the file on standard error. Each run is a fresh
// process of the update probe, since verdicts are kept for a process's life.
#include <csignal>
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Copy(const std::string& from, const std::string& to) {
    std::ofstream(to, std::ios::binary) << Read(from);
    struct stat info {};
    return ::stat(to.c_str(), &info) == 0 && info.st_size > 0;
}

struct Event {
    long ms = -1;
    std::string kind;
    std::string text;
};

struct ProbeRun {
    int exitCode = -1;  // 128 + the signal when the shell saw it end by one
    std::vector<Event> events;
    std::string output;
    std::string errors;  // standard error

    // Every event of a kind whose text contains part.
    std::vector<Event> Find(const std::string& kind, const std::string& part = std::string()) const {
        std::vector<Event> found;
        for (const Event& event : events) {
            if (event.kind == kind && event.text.find(part) != std::string::npos) {
                found.push_back(event);
            }
        }
        return found;
    }
};

class ProducerDiscovery : public ::testing::Test {
protected:
    // A sanitizer's own handlers turn a crash into an exit status of theirs: the trial must see
    // the signal, as it does in a build without them (the options are ignored there).
    static constexpr const char* kSignalsAsTheyAre =
        "TSAN_OPTIONS=\"$TSAN_OPTIONS handle_segv=0 handle_sigbus=0 handle_sigill=0 handle_sigfpe=0\" "
        "ASAN_OPTIONS=\"$ASAN_OPTIONS handle_segv=0 handle_sigbus=0 handle_sigill=0 handle_sigfpe=0\" ";

    void SetUp() override {
        char pattern[] = "/tmp/torv_discovery_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        gentl_ = root_ + "/gentl";
        work_ = root_ + "/work";
        ASSERT_EQ(::mkdir(gentl_.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(work_.c_str(), 0700), 0);
        // Named to come after the misbehaving files, as a file of another maker may.
        good_ = gentl_ + "/zz_good.cti";
        ASSERT_TRUE(Copy(std::string(KELVANE_PRODUCER_DIR) + "/kelvane_sim_gev.cti", good_));
        loads_ = root_ + "/loads";
    }

    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string Add(const std::string& file, const std::string& name) {
        const std::string to = gentl_ + "/" + name;
        EXPECT_TRUE(Copy(file, to)) << file;
        return to;
    }

    // The update probe in the work folder with core files allowed, the GenTL path given and
    // the further environment; a hard end after a generous time.
    ProbeRun Probe(int seconds, const std::string& environment, const std::string& path = std::string(),
              bool cores = true) const {
        const std::string output = root_ + "/output";
        const std::string errors = root_ + "/errors";
        const std::string command = "cd '" + work_ + "' && ulimit -c " + (cores ? "unlimited" : "0") + " 2>/dev/null; env GENICAM_GENTL64_PATH='" +
                                    (path.empty() ? gentl_ : path) + "' KELVANE_FOREIGN_LOADS='" + loads_ +
                                    "' KELVANE_PROBE_SECONDS=" + std::to_string(seconds) + " " + kSignalsAsTheyAre +
                                    environment +
                                    " timeout -s KILL 120 '" KELVANE_UPDATE_PROBE "' > '" + output + "' 2> '" + errors +
                                    "'";
        const int status = std::system(command.c_str());
        ProbeRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.output = Read(output);
        run.errors = Read(errors);
        for (const std::string& line : Lines(run.output)) {
            Event event;
            std::istringstream fields(line);
            fields >> event.ms >> event.kind;
            std::getline(fields >> std::ws, event.text);
            run.events.push_back(event);
        }
        return run;
    }

    // The files in the work folder whose names begin with "core".
    std::vector<std::string> CoreFiles() const {
        std::vector<std::string> found;
        if (DIR* folder = ::opendir(work_.c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                if (std::string(entry->d_name).rfind("core", 0) == 0) {
                    found.push_back(entry->d_name);
                }
            }
            ::closedir(folder);
        }
        return found;
    }

    // When the good producer's first camera was listed; -1 when it was not.
    long GoodListedAt(const ProbeRun& run) const {
        const std::vector<Event> devices = run.Find("device", good_);
        return devices.empty() ? -1 : devices.front().ms;
    }

    std::string root_;
    std::string gentl_;
    std::string work_;
    std::string good_;
    std::string loads_;
};

// A file that crashes in GCInitLib, in a folder named twice, over five updates: one trial in
// all, no core file though core files are on, one report naming it; the good cameras listed.
TEST_F(ProducerDiscovery, ARefusedFileIsTriedAndReportedOnceAndLeavesNoCoreFile) {
    const std::string crashing = Add(KELVANE_FOREIGN_COUNT_AND_CRASH_IN_INIT, "crashes.cti");
    const ProbeRun run = Probe(5, std::string(), gentl_ + ":" + gentl_ + "/");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    ASSERT_GE(run.Find("update").size(), 4u) << run.output;
    const std::vector<std::string> loads = Lines(Read(loads_));
    ASSERT_EQ(loads.size(), 1u) << Read(loads_);
    EXPECT_NE(loads[0].find(" core 0"), std::string::npos) << "the trial may write a core file: " << loads[0];
    EXPECT_TRUE(CoreFiles().empty()) << CoreFiles().front();
    const std::vector<Event> errors = run.Find("error");
    ASSERT_EQ(errors.size(), 1u) << run.output;
    EXPECT_EQ(errors[0].text.rfind("[CTI - " + crashing + "]: ", 0), 0u) << errors[0].text;
    EXPECT_NE(errors[0].text.find("was killed by Segmentation fault"), std::string::npos) << errors[0].text;
    EXPECT_GE(GoodListedAt(run), 0) << run.output;
    EXPECT_EQ(run.Find("device", good_).size(), run.Find("device", gentl_).size()) << "each camera listed once";
}

// A file whose start-up code sends its helper SIGTERM, SIGHUP or SIGINT, over five updates:
// as for any other fault of the file's, one trial in all and one report naming it, not a new
// trial of its code at every update.
TEST_F(ProducerDiscovery, AFileThatSignalsItsHelperIsTriedOnce) {
    const std::string signaller = Add(KELVANE_FOREIGN_SIGNAL_PARENT_IN_INIT, "signals.cti");
    for (const std::string signal : {"TERM", "HUP", "INT"}) {
        SCOPED_TRACE(signal);
        ::unlink(loads_.c_str());
        const ProbeRun run = Probe(5, "KELVANE_FOREIGN_PARENT_SIGNAL=" + signal);
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        ASSERT_GE(run.Find("update").size(), 4u) << run.output;
        EXPECT_EQ(Lines(Read(loads_)).size(), 1u) << Read(loads_);
        const std::vector<Event> errors = run.Find("error", signaller);
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_EQ(errors[0].text.find("decided nothing"), std::string::npos) << errors[0].text;
        EXPECT_GE(GoodListedAt(run), 0) << run.output;
    }
}

// Files that spin or hang in GCInitLib are refused at their limit, once in the run, naming
// each; the good cameras are listed long before. The limit is the good producer's too, whose
// trial a sanitizer's build makes several times slower.
TEST_F(ProducerDiscovery, AFileThatSpinsOrHangsIsRefusedOnceAtItsLimit) {
    const std::string spinning = Add(KELVANE_FOREIGN_SPIN_IN_INIT, "spins.cti");
    const std::string hanging = Add(KELVANE_FOREIGN_HANG_IN_INIT, "hangs.cti");
    const std::string limit = kSanitized ? "6000" : "1500";
    const ProbeRun run = Probe(kSanitized ? 10 : 6, "TORV_PRODUCER_TRIAL_LIMIT_MS=" + limit);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    for (const std::string& file : {spinning, hanging}) {
        const std::vector<Event> errors = run.Find("error", "[CTI - " + file + "]: ");
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors[0].text.find("did not end within " + limit + " ms"), std::string::npos) << errors[0].text;
    }
    EXPECT_EQ(run.Find("error").size(), 2u) << run.output;
    EXPECT_GE(GoodListedAt(run), 0) << run.output;
}

// Eight and sixteen files that hang are all tried at once, each against its own limit: none of
// them holds back the good producer, which is neither reported nor listed late.
TEST_F(ProducerDiscovery, ManyHangingFilesHoldBackNeitherTheGoodCamerasNorEachOther) {
    const std::string limit = kSanitized ? "8000" : "4000";
    for (const int count : {8, 16}) {
        SCOPED_TRACE(count);
        std::vector<std::string> hanging;
        for (int index = 0; index < count; ++index) {
            hanging.push_back(Add(KELVANE_FOREIGN_HANG_IN_INIT, "hang_" + std::to_string(100 + index) + ".cti"));
        }
        const ProbeRun run = Probe(kSanitized ? 10 : 6, "TORV_PRODUCER_TRIAL_LIMIT_MS=" + limit);
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        for (const std::string& file : hanging) {
            const std::vector<Event> errors = run.Find("error", "[CTI - " + file + "]: ");
            ASSERT_EQ(errors.size(), 1u) << file << "\n" << run.output;
            EXPECT_NE(errors[0].text.find("did not end within " + limit + " ms"), std::string::npos) << errors[0].text;
        }
        EXPECT_EQ(run.Find("error").size(), hanging.size()) << run.output;
        const long good = GoodListedAt(run);
        EXPECT_GE(good, 0) << run.output;
        EXPECT_LT(good, std::stol(limit)) << run.output;
        for (const std::string& file : hanging) {
            ::unlink(file.c_str());
        }
    }
}

// A sound producer whose start-up takes 3 s is tried (3 s) and loaded (3 s more) without an
// error: its trial is not counted against the wait for its calls.
TEST_F(ProducerDiscovery, ASlowSoundProducerIsListedWithoutAnError) {
    const std::string slow = Add(KELVANE_FOREIGN_SLOW_LOAD, "slow.cti");
    const ProbeRun run = Probe(kSanitized ? 14 : 9, std::string());
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_TRUE(run.Find("error").empty()) << run.output;
    const std::vector<Event> slowCameras = run.Find("device", slow);
    ASSERT_EQ(slowCameras.size(), 1u) << run.output;
    EXPECT_GE(slowCameras[0].ms, 6000) << "tried and loaded, 3 s each";
    EXPECT_GE(GoodListedAt(run), 0) << run.output;
    EXPECT_LT(GoodListedAt(run), slowCameras[0].ms) << run.output;
}

// The first listing after the start: a file that hangs holds back only its own cameras, not
// those of the good producer, which are listed while the first update still waits for it.
TEST_F(ProducerDiscovery, AHangingFileHoldsBackOnlyItsOwnCamerasInTheFirstListing) {
    Add(KELVANE_FOREIGN_HANG_IN_INIT, "hangs.cti");
    const ProbeRun run = Probe(1, "TORV_PRODUCER_TRIAL_LIMIT_MS=6000");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    const long good = GoodListedAt(run);
    ASSERT_GE(good, 0) << run.output;
    // The update waits 6 s for a new file's producer that does not answer.
    EXPECT_LT(good, 4000) << run.output;
}

// A limit that passes before the helper has loaded the file refuses the file: it is never
// loaded untried into the program, which stays up.
TEST_F(ProducerDiscovery, ALimitThatPassesBeforeTheLoadRefusesTheFile) {
    const std::string crashing = Add(KELVANE_FOREIGN_COUNT_AND_CRASH_IN_INIT, "crashes.cti");
    const ProbeRun run = Probe(3, "TORV_PRODUCER_TRIAL_LIMIT_MS=1");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.Find("end").size(), 1u) << run.output;
    const std::vector<Event> errors = run.Find("error", "[CTI - " + crashing + "]: ");
    ASSERT_EQ(errors.size(), 1u) << run.output;
    EXPECT_TRUE(errors[0].text.find("did not end within 1 ms") != std::string::npos ||
                errors[0].text.find("was killed by Segmentation fault") != std::string::npos)
        << errors[0].text;
    EXPECT_LE(Lines(Read(loads_)).size(), 1u) << Read(loads_);
}

// The helper is started without a copy of the program: a program holding memory does not have
// each of its pages shared with a copy (which its next write to each page would pay for).
TEST_F(ProducerDiscovery, TheTrialHelperIsStartedWithoutCopyingTheProgram) {
    Add(KELVANE_FOREIGN_COUNT_AND_CRASH_IN_INIT, "crashes.cti");
    const ProbeRun run = Probe(1, "KELVANE_PROBE_HOLD_MB=64");
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(Lines(Read(loads_)).size(), 1u) << "the file was tried in the first update";
    const std::vector<Event> updates = run.Find("update", " faults ");
    ASSERT_FALSE(updates.empty()) << run.output;
    long faults = -1;
    long pages = -1;
    ASSERT_EQ(std::sscanf(updates.front().text.c_str(), "%*d faults %ld of %ld", &faults, &pages), 2)
        << updates.front().text;
    EXPECT_LT(faults, pages / 8) << updates.front().text;
}

// A producer that passes its trial and crashes later from a thread of its own names itself on
// standard error as the program dies: in its own code, or in code it called.
TEST_F(ProducerDiscovery, AProgramKilledByAProducersThreadNamesTheFile) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer build keeps the sanitizer's own report of a fatal signal";
    }
    struct Case {
        const char* file;
        const char* name;
        int signal;
        const char* where;
    };
    const Case cases[] = {
        {KELVANE_FOREIGN_CRASH_FROM_THREAD, "crashes_later.cti", 11, "torv: SIGSEGV in the code of the producer '"},
        {KELVANE_FOREIGN_ABORT_FROM_THREAD, "aborts_later.cti", 6, "torv: SIGABRT in code called by the producer '"},
    };
    for (const Case& crash : cases) {
        SCOPED_TRACE(crash.name);
        const std::string file = Add(crash.file, crash.name);
        const ProbeRun run = Probe(10, std::string(), std::string(), false);
        EXPECT_EQ(run.exitCode, 128 + crash.signal) << run.output << run.errors;
        EXPECT_TRUE(run.Find("end").empty()) << run.output;
        EXPECT_GE(GoodListedAt(run), 0) << run.output;
        EXPECT_NE(run.errors.find(std::string(crash.where) + file + "'\n"), std::string::npos) << run.errors;
        ::unlink(file.c_str());
    }
}

// A crash in the program's own code is not blamed on a producer, also when a local of the
// crashing frame still holds an address in a producer's code.
TEST_F(ProducerDiscovery, AProgramThatCrashesInItsOwnCodeNamesNoProducer) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer build keeps the sanitizer's own report of a fatal signal";
    }
    const ProbeRun run = Probe(4, "KELVANE_PROBE_CRASH_OWN='" + good_ + "'", std::string(), false);
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV) << run.output << run.errors;
    EXPECT_FALSE(run.Find("update").empty()) << run.output;
    EXPECT_EQ(run.errors.find("torv: "), std::string::npos) << run.errors;
}

// The program's own SIGSEGV handling, set before any producer was loaded, decides: a handler
// that returns has handled the fault, and a sent signal that is ignored stays ignored, the second
// time as the first; nothing is written.
TEST_F(ProducerDiscovery, AProgramThatHandlesItsOwnSignalsCarriesOnAndNothingIsWritten) {
    for (const char* how : {"map", "ignore"}) {
        SCOPED_TRACE(how);
        const ProbeRun run = Probe(3, std::string("KELVANE_PROBE_OWN_SIGSEGV=") + how, std::string(), false);
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_FALSE(run.Find("own", "faults handled").empty()) << run.output;
        EXPECT_FALSE(run.Find("end").empty()) << run.output;
        EXPECT_GE(GoodListedAt(run), 0) << run.output;
        EXPECT_EQ(run.errors.find("torv: "), std::string::npos) << run.errors;
    }
}

// A one-shot handler of the program's own is gone once it has been called, as without the SDK:
// its first fault is handled, the second ends the process, neither carrying on nor faulting for
// ever.
TEST_F(ProducerDiscovery, AProgramsOneShotHandlerHandlesOneFaultAndTheNextEndsTheProcess) {
    const ProbeRun run = Probe(3, "KELVANE_PROBE_OWN_SIGSEGV=once", std::string(), false);
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV) << run.output << run.errors;
    EXPECT_TRUE(run.Find("own", "faults handled").empty()) << run.output;
    EXPECT_GE(GoodListedAt(run), 0) << run.output;
}

// A producer that handles SIGSEGV itself and recovers from a fault it makes on purpose is not
// named, and the program carries on.
TEST_F(ProducerDiscovery, AProducerThatRecoversFromItsOwnFaultIsNotNamed) {
    const std::string file = Add(KELVANE_FOREIGN_RECOVER_FROM_THREAD, "recovers.cti");
    const ProbeRun run = Probe(4, std::string(), std::string(), false);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_FALSE(run.Find("end").empty()) << run.output;
    EXPECT_NE(run.errors.find("producer: readable 0, carrying on\n"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("torv: "), std::string::npos) << run.errors;
    ::unlink(file.c_str());
}

}  // namespace
