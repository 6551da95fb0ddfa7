// Loads one producer file as the SDK would, in a process of its own, and ends: status 0 when
// it loaded (and unloaded at exit), 1 with the reason on standard error when the loader
// refused it. A file that kills the loader kills only this process.
#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <producer file>\n", argv[0]);
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "refused: %s\n", reason != nullptr ? reason : "dlopen failed");
        return 1;
    }
    const int status = ::dlclose(library) == 0 ? 0 : 1;  // its clean-up code runs too, as in the SDK
    // Ends without the process's exit handlers: the verdict is the loader's, nothing else's.
    ::_exit(status);
}
