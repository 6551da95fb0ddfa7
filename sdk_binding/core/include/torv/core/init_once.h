#pragma once
// Lazy, one-time reading of what an object takes from the SDK on first use.

#include <mutex>

namespace torv::core {

class InitOnce {
public:
    virtual ~InitOnce();

    InitOnce(const InitOnce&) = delete;
    InitOnce& operator=(const InitOnce&) = delete;

protected:
    InitOnce();

    // Reads the object's lazily kept data; runs only through InitializeIfNecessary.
    virtual void Initialize() const = 0;

    // Runs Initialize once. A throwing Initialize leaves the object uninitialised, so the next
    // call runs it again; callers arriving meanwhile wait for the running one.
    void InitializeIfNecessary() const;

private:
    mutable std::once_flag initialized_;
};

}  // namespace torv::core
