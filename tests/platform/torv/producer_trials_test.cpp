// Every producer file is tried in a helper process before a program loads it, in every run:
// a file whose code crashes, aborts, hangs, ends the process, leaves threads or processes
// behind, or needs a library that does so, is refused by name, and the program goes on with
// the good producers' cameras. Each run here is a fresh process of the discovery probe, which
// has the SDK linked into it, beside the real helper unless a case puts another one there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_producer.h"

namespace {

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
    return damaged_producer::Write(to, damaged_producer::Read(from)) && ::chmod(to.c_str(), mode) == 0;
}

bool WriteScript(const std::string& path, const std::string& body) {
    ::unlink(path.c_str());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    return ::chmod(path.c_str(), 0755) == 0;
}

// Whether a process of that number still runs (a zombie has ended).
bool Runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

struct ProbeRun {
    int status = -1;  // the probe's exit status, or 128 + the signal that ended it
    std::string output;
};

class ProducerTrials : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/torv_trials_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        gentl_ = root_ + "/gentl";
        sdk_ = root_ + "/sdk";
        elsewhere_ = root_ + "/elsewhere";
        for (const std::string& folder : {gentl_, sdk_, elsewhere_}) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        }
        good_ = gentl_ + "/good.cti";
        ASSERT_TRUE(Copy(std::string(KELVANE_PRODUCER_DIR) + "/kelvane_sim_gev.cti", good_, 0644));
        probe_ = sdk_ + "/probe";
        ASSERT_TRUE(Copy(KELVANE_DISCOVERY_PROBE, probe_, 0755));
        helper_ = sdk_ + "/vyn_torv_producer_trial";
        ASSERT_TRUE(Copy(KELVANE_TRIAL_HELPER, helper_, 0755));
        grandchildren_ = root_ + "/grandchildren";
    }

    void TearDown() override {
        for (const std::string& line : Lines(damaged_producer::Read(grandchildren_))) {
            ::kill(std::atoi(line.c_str()), SIGKILL);
        }
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

    // A misbehaving producer of the test build, copied into the GenTL folder; its path there.
    std::string Add(const std::string& file) {
        const std::string to = gentl_ + "/" + file.substr(file.rfind('/') + 1);
        EXPECT_TRUE(Copy(file, to, 0644)) << file;
        return to;
    }

    // A sanitizer's own handlers turn a crash into an exit status of theirs: the trial must see
    // the signal, as it does in a build without them (the options are ignored there).
    static constexpr const char* kSignalsAsTheyAre =
        "TSAN_OPTIONS=\"$TSAN_OPTIONS handle_segv=0 handle_sigbus=0 handle_sigill=0 handle_sigfpe=0\" "
        "ASAN_OPTIONS=\"$ASAN_OPTIONS handle_segv=0 handle_sigbus=0 handle_sigill=0 handle_sigfpe=0\" ";

    // Starts program (a path, or a name looked up in PATH) in folder with the given further
    // environment; standard output and error go to a file, which nothing left behind can hold.
    ProbeRun Start(const std::string& program, const std::string& environment = std::string(),
              const std::string& folder = std::string()) const {
        const std::string output = root_ + "/output";
        // A cache folder the program may write, as a user's is.
        const std::string command = "cd '" + (folder.empty() ? elsewhere_ : folder) + "' && env GENICAM_GENTL64_PATH='" +
                                    gentl_ + "' XDG_CACHE_HOME='" + root_ + "/cache' " + kSignalsAsTheyAre + environment + " timeout -s KILL 120 " + program + " > '" + output +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        ProbeRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.output = damaged_producer::Read(output);
        return run;
    }
    ProbeRun StartProbe(const std::string& environment = std::string()) const {
        return Start("'" + probe_ + "'", environment);
    }

    // What the probe said of one producer file.
    static std::string Outcome(const ProbeRun& run, const std::string& path) {
        for (const std::string& line : Lines(run.output)) {
            for (const char* start : {"loaded ", "refused "}) {
                if (line.rfind(start + path + ":", 0) == 0) {
                    return line;
                }
            }
        }
        return "no outcome for " + path + " in: " + run.output;
    }

    // The probe ran to its end and listed the good producer's cameras.
    void ExpectUpWithTheGoodCameras(const ProbeRun& run) const {
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("closed\n"), std::string::npos) << run.output;
        const std::string good = Outcome(run, good_);
        EXPECT_EQ(good.rfind("loaded ", 0), 0u) << good;
        EXPECT_EQ(good.find(": 0 cameras"), std::string::npos) << good;
        EXPECT_EQ(good.find(": -1 cameras"), std::string::npos) << good;
    }

    // The file was refused by name, for a reason that contains reason.
    static void ExpectRefused(const ProbeRun& run, const std::string& path, const std::string& reason) {
        const std::string outcome = Outcome(run, path);
        EXPECT_EQ(outcome.rfind("refused " + path + ": ", 0), 0u) << outcome;
        EXPECT_NE(outcome.find(reason), std::string::npos) << outcome;
    }

    std::string root_;
    std::string gentl_;
    std::string sdk_;
    std::string elsewhere_;
    std::string good_;
    std::string probe_;
    std::string helper_;
    std::string grandchildren_;
};

// The trial limit for the files that hang: short, but long enough for the good producer's own
// trial on a loaded machine, and a sanitizer's build starts every helper several times slower.
// Where two files hang side by side, each limit is longer, so that the two trials overlap. A
// wait for the good producer covers its trial and its load, each as slow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVANE_HANG_LIMIT_MS "6000"
#define KELVANE_SIDE_BY_SIDE_LIMIT_MS "6000"
#define KELVANE_GOOD_LOAD_WAIT_MS "15000"
#else
#define KELVANE_HANG_LIMIT_MS "1500"
#define KELVANE_SIDE_BY_SIDE_LIMIT_MS "3000"
#define KELVANE_GOOD_LOAD_WAIT_MS "2000"
#endif

struct Misbehaviour {
    const char* file;
    const char* reason;  // in the refusal
};

const Misbehaviour kMisbehaviours[] = {
    {KELVANE_FOREIGN_CRASH_IN_INIT, "was killed by Segmentation fault"},
    {KELVANE_FOREIGN_ABORT_IN_INIT, "was killed by Aborted"},
    {KELVANE_FOREIGN_HANG_IN_INIT, "did not end within " KELVANE_HANG_LIMIT_MS " ms"},
    // A signal that looks as if it came from outside, sent by the file's own code, is the file's.
    {KELVANE_FOREIGN_TERM_SELF_IN_INIT, "was killed by Terminated"},
    {KELVANE_FOREIGN_KILL_SELF_IN_INIT, "was killed by Killed"},
    {KELVANE_FOREIGN_LEAVE_GROUP_IN_INIT, "did not end within " KELVANE_HANG_LIMIT_MS " ms"},
    {KELVANE_FOREIGN_EXIT_IN_CONSTRUCTOR, "ended without reporting success"},
    {KELVANE_FOREIGN_HANG_IN_CONSTRUCTOR, "did not end within " KELVANE_HANG_LIMIT_MS " ms"},
    {KELVANE_FOREIGN_CLOSE_STDERR_AND_HANG, "did not end within " KELVANE_HANG_LIMIT_MS " ms"},
    {KELVANE_CRASHING_PRODUCER, "was killed by Segmentation fault"},
};

// The trial makes the program's first calls; the limit holds however the file hangs.
TEST_F(ProducerTrials, AFileThatCrashesAbortsHangsOrEndsTheProcessIsRefusedByName) {
    for (const Misbehaviour& misbehaviour : kMisbehaviours) {
        SCOPED_TRACE(misbehaviour.file);
        const std::string bad = Add(misbehaviour.file);
        const ProbeRun run = StartProbe("TORV_PRODUCER_TRIAL_LIMIT_MS=" KELVANE_HANG_LIMIT_MS);
        ExpectUpWithTheGoodCameras(run);
        ExpectRefused(run, bad, misbehaviour.reason);
        ::unlink(bad.c_str());
    }
}

// A program that ignores SIGCHLD cannot collect its children's status; the trial still
// learns how the file's process ended, and judges the same.
TEST_F(ProducerTrials, AProgramThatIgnoresSigchldStillRefusesThem) {
    for (const Misbehaviour& misbehaviour : kMisbehaviours) {
        SCOPED_TRACE(misbehaviour.file);
        const std::string bad = Add(misbehaviour.file);
        const ProbeRun run = StartProbe("TORV_PRODUCER_TRIAL_LIMIT_MS=" KELVANE_HANG_LIMIT_MS " KELVANE_PROBE_IGNORE_SIGCHLD=1");
        ExpectUpWithTheGoodCameras(run);
        ExpectRefused(run, bad, misbehaviour.reason);
        EXPECT_EQ(run.output.find("decided nothing"), std::string::npos) << run.output;
        ::unlink(bad.c_str());
    }
}

// Files are tried side by side, each with its own limit: two whose start-up code hangs are
// in their trials at the same time, and both are refused; the good cameras are listed.
TEST_F(ProducerTrials, TwoFilesThatHangAreTriedAtOnceFromTwoThreads) {
    const std::string first = gentl_ + "/hang_1.cti";
    const std::string second = gentl_ + "/hang_2.cti";
    ASSERT_TRUE(Copy(KELVANE_FOREIGN_HANG_IN_CONSTRUCTOR, first, 0644));
    ASSERT_TRUE(Copy(KELVANE_FOREIGN_HANG_IN_CONSTRUCTOR, second, 0644));
    const std::string marks = root_ + "/hanging";
    ASSERT_EQ(::mkdir(marks.c_str(), 0700), 0);
    const ProbeRun run = StartProbe("TORV_PRODUCER_TRIAL_LIMIT_MS=" KELVANE_SIDE_BY_SIDE_LIMIT_MS
                                    " KELVANE_PROBE_PARALLEL=1 KELVANE_FOREIGN_HANGING_DIR='" + marks + "'");
    ExpectUpWithTheGoodCameras(run);
    ExpectRefused(run, first, "did not end within " KELVANE_SIDE_BY_SIDE_LIMIT_MS " ms");
    ExpectRefused(run, second, "did not end within " KELVANE_SIDE_BY_SIDE_LIMIT_MS " ms");
    EXPECT_EQ(::access((root_ + "/at_once").c_str(), F_OK), 0) << "the two trials did not run at the same time";
}

// A producer that never returns from a call holds back only the thread that made it: the SDK
// closes, and the program ends, all the same; so too when a close function never returns.
TEST_F(ProducerTrials, AProducerThatHangsOnceLoadedHoldsNeitherTheCloseNorTheEnd) {
    const std::string update = Add(KELVANE_FOREIGN_HANG_IN_UPDATE);
    const ProbeRun parallel = StartProbe("KELVANE_PROBE_PARALLEL=1 KELVANE_PROBE_WAIT_MS=" KELVANE_GOOD_LOAD_WAIT_MS);
    ExpectUpWithTheGoodCameras(parallel);
    EXPECT_NE(parallel.output.find("pending " + update + "\n"), std::string::npos) << parallel.output;
    ::unlink(update.c_str());

    const std::string close = Add(KELVANE_FOREIGN_HANG_IN_INTERFACE_CLOSE);
    const ProbeRun closing = StartProbe();
    ExpectUpWithTheGoodCameras(closing);
    EXPECT_EQ(Outcome(closing, close), "loaded " + close + ": 1 cameras");
}

// A producer given up after its TLOpen failed keeps its code: a thread it started goes on.
TEST_F(ProducerTrials, AThreadLeftByAProducerThatWasGivenUpKeepsRunning) {
    const std::string threaded = Add(KELVANE_FOREIGN_THREAD_IN_CONSTRUCTOR);
    const ProbeRun run = StartProbe("KELVANE_PROBE_LINGER_MS=300");
    ExpectUpWithTheGoodCameras(run);
    EXPECT_EQ(Outcome(run, threaded), "loaded " + threaded + ": -1 cameras");
}

// Nothing is kept between runs: a good file overwritten in place by a crashing one of the
// same size and time is tried anew and refused.
TEST_F(ProducerTrials, AFileReplacedInPlaceIsTriedAgain) {
    const std::string replaced = gentl_ + "/replaced.cti";
    ASSERT_TRUE(Copy(KELVANE_FOREIGN_CONTROL_ONLY, replaced, 0644));
    const ProbeRun before = StartProbe();
    ExpectUpWithTheGoodCameras(before);
    EXPECT_EQ(Outcome(before, replaced), "loaded " + replaced + ": 1 cameras");

    struct stat was {};
    ASSERT_EQ(::stat(replaced.c_str(), &was), 0);
    std::string crashing = damaged_producer::Read(KELVANE_CRASHING_PRODUCER);
    ASSERT_LE(crashing.size(), static_cast<size_t>(was.st_size));
    crashing.resize(static_cast<size_t>(was.st_size), '\0');
    const int fd = ::open(replaced.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, crashing.data(), crashing.size()), static_cast<ssize_t>(crashing.size()));
    ::close(fd);
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, replaced.c_str(), times, 0), 0);
    struct stat is {};
    ASSERT_EQ(::stat(replaced.c_str(), &is), 0);
    ASSERT_EQ(is.st_ino, was.st_ino);
    ASSERT_EQ(is.st_size, was.st_size);

    const ProbeRun after = StartProbe();
    ExpectUpWithTheGoodCameras(after);
    ExpectRefused(after, replaced, "was killed by Segmentation fault");
    EXPECT_NE(::access((root_ + "/cache").c_str(), F_OK), 0) << "nothing is stored";
}

// The trial loads what the file needs as it is now: a library it needs that crashes is a
// crashing producer, a missing one a refusal, and once it is installed the producer loads.
TEST_F(ProducerTrials, ALibraryTheProducerNeedsIsJudgedAsItIsNow) {
    const std::string producer = Add(KELVANE_FOREIGN_WITH_DEPENDENCY);
    const std::string dependency = gentl_ + "/libkelvane_foreign_dependency.so";
    ASSERT_TRUE(Copy(KELVANE_FOREIGN_SOUND_DEPENDENCY, dependency, 0644));
    const ProbeRun sound = StartProbe();
    ExpectUpWithTheGoodCameras(sound);
    EXPECT_EQ(Outcome(sound, producer), "loaded " + producer + ": 1 cameras");

    ASSERT_TRUE(Copy(KELVANE_FOREIGN_CRASHING_DEPENDENCY, dependency, 0644));
    const ProbeRun crashing = StartProbe();
    ExpectUpWithTheGoodCameras(crashing);
    ExpectRefused(crashing, producer, "was killed by Segmentation fault");

    ASSERT_EQ(::unlink(dependency.c_str()), 0);
    const ProbeRun missing = StartProbe();
    ExpectUpWithTheGoodCameras(missing);
    ExpectRefused(missing, producer, "libkelvane_foreign_dependency.so");

    ASSERT_TRUE(Copy(KELVANE_FOREIGN_SOUND_DEPENDENCY, dependency, 0644));
    const ProbeRun installed = StartProbe();
    ExpectUpWithTheGoodCameras(installed);
    EXPECT_EQ(Outcome(installed, producer), "loaded " + producer + ": 1 cameras");
}

// Each file is tried once in each run, however often it is loaded. A helper ended from outside
// before it loaded the file decides nothing: that load fails, saying so, and the next load
// tries the file again; a file refused is reported once and not tried again.
TEST_F(ProducerTrials, EachRunTriesEachFileOnceAndAnOutsideKillIsTriedAtTheNextLoad) {
    const std::string second = gentl_ + "/second.cti";
    ASSERT_TRUE(Copy(KELVANE_FOREIGN_CONTROL_ONLY, second, 0644));
    const std::string trials = root_ + "/trials";
    ASSERT_TRUE(WriteScript(helper_, "echo \"$1\" >> '" + trials + "'\nexec '" + KELVANE_TRIAL_HELPER + "' \"$@\"\n"));
    ExpectUpWithTheGoodCameras(StartProbe("KELVANE_PROBE_ROUNDS=3"));
    ExpectUpWithTheGoodCameras(StartProbe());
    std::vector<std::string> tried = Lines(damaged_producer::Read(trials));
    std::sort(tried.begin(), tried.end());
    EXPECT_EQ(tried, (std::vector<std::string>{good_, good_, second, second}));

    // Killed the first time for each file only: the next load decides.
    const std::string crashing = Add(KELVANE_CRASHING_PRODUCER);
    ASSERT_EQ(::unlink(trials.c_str()), 0);
    ASSERT_TRUE(WriteScript(helper_, "mark=\"" + root_ + "/$(basename \"$1\").killed\"\n"
                                     "echo \"$1\" >> '" + trials + "'\n"
                                     "if [ ! -e \"$mark\" ]; then touch \"$mark\"; kill -TERM $$; fi\n"
                                     "exec '" + KELVANE_TRIAL_HELPER + "' \"$@\"\n"));
    const ProbeRun run = StartProbe("KELVANE_PROBE_ROUNDS=3");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& file : {good_, second, crashing}) {
        ExpectRefused(run, file, "its trial load decided nothing (its helper was ended by Terminated before it loaded "
                                 "the file); it is tried again at its next load");
    }
    const std::vector<std::string> lines = Lines(run.output);
    const auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("round 2 loaded " + second + ": 1 cameras")) << run.output;
    bool refused = false;
    bool leftOut = false;
    for (const std::string& line : lines) {
        refused = refused || (line.rfind("round 2 refused " + crashing + ": ", 0) == 0 &&
                              line.find("was killed by Segmentation fault") != std::string::npos);
        leftOut = leftOut || (line.rfind("round 3 refused " + crashing + ": ", 0) == 0 &&
                              line.find("is left out: a trial load in a separate process was killed by Segmentation fault") !=
                                  std::string::npos);
    }
    EXPECT_TRUE(refused) << run.output;
    EXPECT_TRUE(leftOut) << run.output;
    EXPECT_EQ(Lines(damaged_producer::Read(trials)).size(), 6u) << damaged_producer::Read(trials);

    // The helper itself ended from outside while the file's code runs (here hangs) decides
    // nothing either, whether killed or told to end: a file ended that way once is tried
    // again, and refused for its hang.
    const std::string hanging = Add(KELVANE_FOREIGN_HANG_IN_INIT);
    for (const std::string signal : {"KILL", "TERM"}) {
        SCOPED_TRACE(signal);
        const std::string mark = root_ + "/helper_ended_by_" + signal;
        ASSERT_TRUE(WriteScript(helper_, "if [ \"$1\" = '" + hanging + "' ] && [ ! -e '" + mark + "' ]; then\n"
                                         "  touch '" + mark + "'; (sleep 1; kill -" + signal + " $$) &\n"
                                         "fi\n"
                                         "exec '" + KELVANE_TRIAL_HELPER + "' \"$@\"\n"));
        const ProbeRun ended =
            StartProbe("KELVANE_PROBE_ROUNDS=2 TORV_PRODUCER_TRIAL_LIMIT_MS=" KELVANE_HANG_LIMIT_MS);
        EXPECT_EQ(ended.status, 0) << ended.output;
        const std::string name = signal == "KILL" ? "Killed" : "Terminated";
        bool undecided = false;
        bool hangRefused = false;
        for (const std::string& line : Lines(ended.output)) {
            undecided = undecided || (line.rfind("refused " + hanging + ": ", 0) == 0 &&
                                      line.find("decided nothing (its helper was ended by " + name) != std::string::npos);
            hangRefused = hangRefused || (line.rfind("round 2 refused " + hanging + ": ", 0) == 0 &&
                                          line.find("did not end within " KELVANE_HANG_LIMIT_MS " ms") != std::string::npos);
        }
        EXPECT_TRUE(undecided) << ended.output;
        EXPECT_TRUE(hangRefused) << ended.output;
    }
}

// A signal that looks as if it came from outside, sent by the file's own code to the process
// that started the file's process (the helper), is the file's as well: the file is refused
// once, not left undecided and tried again at every load.
TEST_F(ProducerTrials, ASignalTheFileSendsToItsHelperIsTheFiles) {
    const std::string signaller = Add(KELVANE_FOREIGN_SIGNAL_PARENT_IN_INIT);
    for (const std::string signal : {"TERM", "HUP", "INT"}) {
        SCOPED_TRACE(signal);
        const ProbeRun run = StartProbe("KELVANE_PROBE_ROUNDS=2 KELVANE_FOREIGN_PARENT_SIGNAL=" + signal +
                                        " TORV_PRODUCER_TRIAL_LIMIT_MS=" KELVANE_HANG_LIMIT_MS);
        ExpectUpWithTheGoodCameras(run);
        const std::string outcome = Outcome(run, signaller);
        EXPECT_EQ(outcome.rfind("refused " + signaller + ": ", 0), 0u) << outcome;
        EXPECT_EQ(run.output.find("decided nothing"), std::string::npos) << run.output;
    }
}

// A process the file leaves behind holds the helper's pipes; the trial ends with the helper
// all the same, judges the file by its report and ends what it left.
TEST_F(ProducerTrials, AProcessLeftBehindHoldingThePipesNeitherHoldsNorFoolsTheTrial) {
    const std::string leaves = Add(KELVANE_FOREIGN_GRANDCHILD);
    const ProbeRun run = StartProbe("KELVANE_FOREIGN_GRANDCHILD_PIDS='" + grandchildren_ + "'");
    ExpectUpWithTheGoodCameras(run);
    EXPECT_EQ(Outcome(run, leaves), "loaded " + leaves + ": 1 cameras");
    const std::vector<std::string> pids = Lines(damaged_producer::Read(grandchildren_));
    ASSERT_EQ(pids.size(), 2u) << "one left by the trial, one by the probe";
    // A SIGKILL takes effect once the process is next scheduled, not when kill() returns.
    const pid_t left = std::atoi(pids[0].c_str());
    for (int i = 0; i < 300 && Runs(left); ++i) {
        ::usleep(10000);
    }
    EXPECT_FALSE(Runs(left)) << "the trial's is ended with it";
}

// The helper is the one beside the program that holds the SDK, however the program was
// started: not one in the current folder, and also through a symbolic link elsewhere.
TEST_F(ProducerTrials, TheHelperIsTheOneBesideTheProgramHoweverItWasStarted) {
    const std::string crashing = Add(KELVANE_CRASHING_PRODUCER);
    const std::string planted = elsewhere_ + "/planted_helper_ran";
    ASSERT_TRUE(WriteScript(elsewhere_ + "/vyn_torv_producer_trial", "touch '" + planted + "'\n"));
    const ProbeRun throughPath = Start("probe", "PATH='" + sdk_ + ":/usr/bin:/bin'");
    ExpectUpWithTheGoodCameras(throughPath);
    ExpectRefused(throughPath, crashing, "was killed by Segmentation fault");
    EXPECT_NE(::access(planted.c_str(), F_OK), 0) << "the helper in the current folder ran";

    const std::string links = root_ + "/links";
    ASSERT_EQ(::mkdir(links.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(probe_.c_str(), (links + "/probe").c_str()), 0);
    const ProbeRun throughLink = Start("'" + links + "/probe'", std::string(), links);
    ExpectUpWithTheGoodCameras(throughLink);
    ExpectRefused(throughLink, crashing, "was killed by Segmentation fault");
}

// A program whose folder lacks the helper, or holds one it cannot run, checks the files by
// their structure alone, says so once with the true reason, and still loads the good producer.
TEST_F(ProducerTrials, WithoutTheHelperFilesAreCheckedByTheirStructureAlone) {
    const std::vector<damaged_producer::Damage> damages = damaged_producer::DamagedCopies(damaged_producer::Read(good_));
    ASSERT_FALSE(damages.empty());
    const std::string damaged = gentl_ + "/damaged.cti";
    ASSERT_TRUE(damaged_producer::Write(damaged, damages.front().content));

    struct Case {
        std::function<bool()> spoil;
        std::string why;
    };
    const Case cases[] = {
        // Even root may run only a file with some execute permission.
        {[&] { return ::chmod(helper_.c_str(), 0644) == 0; },
         "at '" + helper_ + "' cannot be run: " + std::strerror(EACCES)},
        {[&] { return ::unlink(helper_.c_str()) == 0; }, "is not beside the camera SDK"},
    };
    for (const Case& spoilt : cases) {
        SCOPED_TRACE(spoilt.why);
        ASSERT_TRUE(spoilt.spoil());
        const ProbeRun run = StartProbe();
        ExpectUpWithTheGoodCameras(run);
        ExpectRefused(run, damaged, damages.front().reason);
        const std::string message = "torv: the helper 'vyn_torv_producer_trial' " + spoilt.why +
                                    "; producer files are checked by their structure alone\n";
        const size_t said = run.output.find(message);
        EXPECT_NE(said, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(message, said + 1), std::string::npos) << run.output;
    }
}

// The trial judges accidents, not deceit: a file's code runs in the process that reports and
// can always write what it would. What it does catch is a file that ends its process with
// status 0 before its last call returned, which would end the program that loads it.
TEST_F(ProducerTrials, AFileThatEndsItsProcessWithSuccessInItsLastCallIsRefused) {
    const std::string ending = Add(KELVANE_FOREIGN_EXIT_IN_CLOSE);
    const ProbeRun run = StartProbe();
    ExpectUpWithTheGoodCameras(run);
    ExpectRefused(run, ending, "ended without reporting success");
}

// The program ends while a file's trial still runs: the helper and the file's process end with
// it, and so does what the file's process left in its group.
TEST_F(ProducerTrials, AProgramThatEndsDuringATrialLeavesNoProcessOfTheTrialBehind) {
    Add(KELVANE_FOREIGN_GRANDCHILD_AND_HANG);
    // The program is ended once the file's process has made its own child, however long the
    // trial took to get there.
    const ProbeRun run = Start("sh -c 'P=$0 F=$1; \"$P\" & p=$!; while [ ! -s \"$F\" ] && kill -0 $p; do sleep 0.05; "
                               "done; kill -TERM $p; wait $p' '" + probe_ + "' '" + grandchildren_ + "'",
                               "KELVANE_FOREIGN_GRANDCHILD_PIDS='" + grandchildren_ + "'");
    const std::vector<std::string> pids = Lines(damaged_producer::Read(grandchildren_));
    ASSERT_EQ(pids.size(), 1u) << run.output;
    const pid_t grandchild = std::atoi(pids[0].c_str());
    // Its end follows the program's at once; a loaded machine may take a moment to deliver it.
    for (int i = 0; i < 300 && Runs(grandchild); ++i) {
        ::usleep(100000);
    }
    EXPECT_FALSE(Runs(grandchild)) << "a process the file's trial left still runs";
}

// A producer whose close takes longer than the close's own wait (a GigE producer waiting out a
// heartbeat) still runs it when the program, told the SDK is closed, ends: the program must
// not crash at its end.
TEST_F(ProducerTrials, AProducerWhoseCloseOutlastsTheWaitDoesNotCrashTheEnd) {
    const std::string slow = Add(KELVANE_FOREIGN_SLOW_INTERFACE_CLOSE);
    const ProbeRun run = StartProbe();
    ExpectUpWithTheGoodCameras(run);
    EXPECT_EQ(Outcome(run, slow), "loaded " + slow + ": 1 cameras");
}

// The SDK closed while a load's trial still runs, and started again: the file loads in the new
// start, as it would had the close come before or after that load.
TEST_F(ProducerTrials, ALoadWhoseTrialOutlastsACloseDoesNotBlockTheFileAfterARestart) {
    ASSERT_TRUE(WriteScript(helper_, std::string("sleep 1\nexec '") + KELVANE_TRIAL_HELPER + "' \"$@\"\n"));
    const ProbeRun run = StartProbe("KELVANE_PROBE_RESTART_DURING_LOAD=1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("again loaded " + good_ + ": "), std::string::npos) << run.output;
}

}  // namespace
