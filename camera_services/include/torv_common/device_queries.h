#pragma once
// The names of a device for log categories, titles and tool tips. Reading them must never stop
// the operation that asks, so each query gives "n.a." instead of failing.

#include <memory>
#include <string>

#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv_call_wrappers/exceptions.h"

namespace torv_common {

// Stands for an empty module pointer and for any failure of the SDK's query.
inline constexpr const char* kNotAvailable = "n.a.";

namespace detail {

// The text that query reads from module, or "n.a."; an empty text stays empty. Only the
// binding's exceptions are turned into "n.a.": anything else (out of memory) is not a naming
// problem and goes to the caller.
template <typename T, typename Query>
std::string QueryText(const std::shared_ptr<T>& module, Query query) {
    if (!module) {
        return kNotAvailable;
    }
    try {
        return query(*module);
    } catch (const torv::core::Exception&) {
        return kNotAvailable;
    }
}

}  // namespace detail

// T is torv::core::Device (an opened device) or torv::core::DeviceDescriptor.
template <typename T>
std::string getSerialNumber(const std::shared_ptr<T>& module) {
    return detail::QueryText(module, [](const T& m) { return m.SerialNumber(); });
}

template <typename T>
std::string getModelName(const std::shared_ptr<T>& module) {
    return detail::QueryText(module, [](const T& m) { return m.ModelName(); });
}

template <typename T>
std::string getUserDefinedName(const std::shared_ptr<T>& module) {
    return detail::QueryText(module, [](const T& m) { return m.UserDefinedName(); });
}

template <typename T>
std::string getVersion(const std::shared_ptr<T>& module) {
    return detail::QueryText(module, [](const T& m) { return m.Version(); });
}

// Compiled once in the library.
extern template std::string getSerialNumber(const std::shared_ptr<torv::core::Device>&);
extern template std::string getSerialNumber(const std::shared_ptr<torv::core::DeviceDescriptor>&);
extern template std::string getModelName(const std::shared_ptr<torv::core::Device>&);
extern template std::string getModelName(const std::shared_ptr<torv::core::DeviceDescriptor>&);
extern template std::string getUserDefinedName(const std::shared_ptr<torv::core::Device>&);
extern template std::string getUserDefinedName(const std::shared_ptr<torv::core::DeviceDescriptor>&);
extern template std::string getVersion(const std::shared_ptr<torv::core::Device>&);
extern template std::string getVersion(const std::shared_ptr<torv::core::DeviceDescriptor>&);

}  // namespace torv_common
