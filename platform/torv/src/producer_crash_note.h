#pragma once
// Names the producer file on standard error when the process dies of a fatal signal in its code.
// No trial can see a producer that crashes from a thread of its own after its trial, or only
// beside this program's own libraries: GenTL producers run inside the consumer's process. Once
// the first producer is loaded, SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT get a handler that
// writes one line when the signal struck in a loaded producer's code, or in code a producer
// called (its call is found on the interrupted stack), and then lets the signal take its course.
// A handler there before decides alone: the line is written only when the signal would end the
// process (no handler was there before, or the default one). Builds with a sanitizer keep the
// sanitizer's own handling.

#include <string>

namespace torv_impl {

// Remembers the code of the producer library (a dlopen handle) loaded from path, and sets the
// handlers up the first time. Producers are never unloaded, so what is noted stays true.
void NoteLoadedProducer(void* library, const std::string& path);

}  // namespace torv_impl
