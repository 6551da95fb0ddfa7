#include "torv/core/library.h"

#include "torv/core/device_manager.h"
#include "torv/torv_library.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv {

void Library::Initialize() {
    core::ExecuteCInterfaceFunction(TORV_Library_Initialize);
}

void Library::Close() {
    DeviceManager& deviceManager = DeviceManager::Instance();
    core::ExecuteCInterfaceFunction(TORV_Library_Close);
    // Initialisations nest: the lists go only with the last close.
    if (core::QueryNumericFromCInterfaceFunction<TORV_BOOL8>(TORV_Library_IsInitialized) == 0) {
        deviceManager.Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
    }
}

}  // namespace torv
