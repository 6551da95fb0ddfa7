// TORV_ProducerLibrary_* and TORV_SystemDescriptor_* functions.
#include "c_call.h"
#include "producer.h"
#include "producer_trial.h"
#include "producer_library.h"
#include "system.h"
#include "system_descriptor.h"
#include "torv/torv_producer.h"

using namespace torv_impl;

extern "C" {

// Opens producer libraries for C callers and leads them on to a system. The chain runs from a
// library handle to its system descriptor and from there to an opened system, each step passing a
// raw pointer through HandleOf. Functions without a handle to resolve run under CCallStarted, the
// others under CCallOn.
int TORV_ProducerLibrary_Construct(const char* path, size_t pathSize, TORV_PRODUCER_LIBRARY** library) {
    return CCallStarted(__func__, [&] {
        const std::string text = ReadText(path, pathSize, "path");
        // Checked before Open, so no library is opened when there is nowhere to store its handle.
        RequireArgument(library, "library");
        *library = HandleOf<TORV_PRODUCER_LIBRARY>(ProducerLibrary::Open(text).get());
    });
}

// There is no output argument: the outcome is told by the status alone, and no library handle
// results.
int TORV_ProducerLibrary_Try(const char* path, size_t pathSize) {
    return CCallStarted(__func__, [&] { torv_impl::Producer::Try(ReadText(path, pathSize, "path")); });
}

int TORV_ProducerLibrary_GetTrialLimit(unsigned long long* milliseconds) {
    return CCallStarted(__func__, [&] {
        // count() below drops the unit of the duration, so the number is in milliseconds only as
        // long as TrialLimit returns a duration in milliseconds.
        RequireArgument(milliseconds, "milliseconds");
        *milliseconds = static_cast<unsigned long long>(torv_impl::TrialLimit().count());
    });
}

// Nothing is deleted directly; the object is given up through the registry. RemoveTree must stay
// the last use of object in the body.
int TORV_ProducerLibrary_Destruct(TORV_PRODUCER_LIBRARY* library) {
    return CCallOn<ProducerLibrary>(__func__, library, "library",
                                    [&](ProducerLibrary& object) { HandleRegistry::Instance().RemoveTree(&object); });
}

int TORV_ProducerLibrary_GetKey(TORV_PRODUCER_LIBRARY* library, char* key, size_t* size) {
    return CCallOn<ProducerLibrary>(__func__, library, "library",
                                    [&](ProducerLibrary& object) { WriteText(object.Key(), key, size); });
}

int TORV_ProducerLibrary_GetSystem(TORV_PRODUCER_LIBRARY* library, TORV_SYSTEM_DESCRIPTOR** descriptor) {
    return CCallOn<ProducerLibrary>(__func__, library, "library", [&](ProducerLibrary& object) {
        RequireArgument(descriptor, "descriptor");
        *descriptor = HandleOf<TORV_SYSTEM_DESCRIPTOR>(object.GetSystemDescriptor().get());
    });
}

int TORV_SystemDescriptor_GetKey(TORV_SYSTEM_DESCRIPTOR* descriptor, char* key, size_t* size) {
    return CCallOn<SystemDescriptor>(__func__, descriptor, "descriptor",
                                     [&](SystemDescriptor& object) { WriteText(object.Key(), key, size); });
}

int TORV_SystemDescriptor_ToModuleDescriptor(TORV_SYSTEM_DESCRIPTOR* descriptor,
                                             TORV_MODULE_DESCRIPTOR** moduleDescriptor) {
    return CCallOn<SystemDescriptor>(__func__, descriptor, "descriptor", [&](SystemDescriptor& object) {
        // The same object gets a handle of the more general C type, which
        // TORV_ModuleDescriptor_GetID then resolves as a ModuleDescriptor.
        WriteOut(moduleDescriptor, "moduleDescriptor", HandleOf<TORV_MODULE_DESCRIPTOR>(&object));
    });
}

int TORV_SystemDescriptor_OpenSystem(TORV_SYSTEM_DESCRIPTOR* descriptor, TORV_SYSTEM** system) {
    return CCallOn<SystemDescriptor>(__func__, descriptor, "descriptor", [&](SystemDescriptor& object) {
        // Must precede OpenSystem; otherwise a null pointer would be noticed only after a system
        // had been opened that the caller has no handle to.
        RequireArgument(system, "system");
        *system = HandleOf<TORV_SYSTEM>(object.OpenSystem().get());
    });
}

}  // extern "C"
