// A library a foreign producer needs, in two builds with one name: a sound one, and
// (FOREIGN_DEPENDENCY_CRASHES) one whose start-up code kills the process that loads it.
#include <csignal>

#ifdef FOREIGN_DEPENDENCY_CRASHES
namespace {
struct KillsTheLoadingProcess {
    KillsTheLoadingProcess() { std::raise(SIGSEGV); }
};
const KillsTheLoadingProcess kKill;
}  // namespace
#endif

extern "C" __attribute__((visibility("default"))) int kelvane_foreign_dependency_ready(void) { return 1; }
