#pragma once
// Names the producer file on standard error when the process dies of a fatal signal in its code.
// No trial can see a producer that crashes from a thread of its own after its trial, or only
// beside this program's own libraries: GenTL producers run inside the consumer's process. From
// the start of the first producer load, SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT get a handler
// that, when the signal would end the process (no handler was there before, or the default
// one), writes one line when the signal struck in a loaded producer's code, in code a producer
// called (its call is found on the interrupted stack), or in the thread running a producer's
// start-up code, and then lets the signal take its course. A handler there before decides
// alone, and a producer that sets its own replaces this one. Builds with a sanitizer keep the
// sanitizer's own handling.

#include <string>

namespace torv_impl {

// dlopen(path, RTLD_NOW | RTLD_LOCAL), with the handlers set up first; a crash while it runs
// the file's start-up code names path, and the code of a file loaded is remembered. Producers
// are never unloaded, so what is noted stays true.
void* OpenProducer(const std::string& path);

}  // namespace torv_impl
