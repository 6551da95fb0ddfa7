#pragma once
// Process-wide state of the library: whether it is started, and how often.

#include <mutex>

namespace torv_impl {

class LibraryState {
public:
    // The one instance; never destroyed, so calls made while the process exits stay safe.
    static LibraryState& Instance();

    void Initialize();
    // Throws code 2 when the library is not started. The last close releases every object.
    void Close();
    bool IsInitialized() const;

    // Throws code 2 unless the library is started; every function that needs the library
    // calls this first.
    void RequireInitialized() const;

private:
    LibraryState() = default;
    mutable std::mutex mutex_;
    unsigned initializeCount_ = 0;
};

}  // namespace torv_impl
