#pragma once
// One opened GenTL producer library (a .cti file), the root of its system.

#include <chrono>
#include <memory>
#include <string>

#include "torv/core/init_once.h"
#include "torv/torv_types.h"

namespace torv::core {

class SystemDescriptor;

class ProducerLibrary : public InitOnce, public std::enable_shared_from_this<ProducerLibrary> {
public:
    // Loads the producer at path. Neither initialises the library nor reads its system.
    static std::shared_ptr<ProducerLibrary> Open(const std::string& path);

    // Checks the producer at path as Open does first (its structure, and its trial in a helper
    // process once per run for the file as it is), without loading it; throws as Open would.
    static void Try(const std::string& path);
    // How long a trial's helper may take, from its start.
    static std::chrono::milliseconds TrialLimit();

    // Gives the library back to the SDK.
    ~ProducerLibrary() override;

    // The library's one system descriptor, read on first use; always the same object.
    std::shared_ptr<torv::core::SystemDescriptor> SystemDescriptor() const;

    // The SDK's key of the library, read when it was opened.
    std::string Key() const;

protected:
    explicit ProducerLibrary(TORV_PRODUCER_LIBRARY* handle);

    void Initialize() const override;

private:
    TORV_PRODUCER_LIBRARY* handle_;
    mutable std::shared_ptr<torv::core::SystemDescriptor> systemDescriptor_;
    std::string key_;
};

}  // namespace torv::core
