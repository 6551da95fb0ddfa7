// The device manager before the SDK is started (its own process: the manager is made once).
#include <gtest/gtest.h>

#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "torv_call_wrappers/exceptions.h"

namespace {

TEST(DeviceManagerBeforeInitialize, RefusesEveryTimeUntilTheLibraryIsStarted) {
    // The second attempt shows that a refused creation leaves no half-made manager behind: it must
    // fail with the same exception and text as the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            torv::DeviceManager::Instance();
            FAIL() << "made before the library was started";
        } catch (const torv::core::NotInitializedException& e) {
            EXPECT_STREQ(e.what(),
                         "VYN torv API library not initialized. Call torv::Library::Initialize() / TORV_C_ABI_PREFIX "
                         "TORV_InitializeLibrary() before anything else.");
        }
    }
    EXPECT_THROW(torv::Library::Close(), torv::core::NotInitializedException);
    torv::Library::Initialize();
    // The same process that was refused above now gets its manager. It has no systems yet, because
    // no update has run.
    EXPECT_TRUE(torv::DeviceManager::Instance().Systems().empty());
    torv::Library::Close();
}

}  // namespace
