// A producer file whose structure is sound but whose start-up code kills the process that
// loads it, as a file damaged inside its code would: only a trial load in a process of its own
// can tell.
#include <csignal>

namespace {

struct KillsTheLoadingProcess {
    KillsTheLoadingProcess() { std::raise(SIGSEGV); }
};

const KillsTheLoadingProcess kKill;

}  // namespace
