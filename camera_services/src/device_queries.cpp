#include "torv_common/device_queries.h"

namespace torv_common {

template std::string getSerialNumber(const std::shared_ptr<torv::core::Device>&);
template std::string getSerialNumber(const std::shared_ptr<torv::core::DeviceDescriptor>&);
template std::string getModelName(const std::shared_ptr<torv::core::Device>&);
template std::string getModelName(const std::shared_ptr<torv::core::DeviceDescriptor>&);
template std::string getUserDefinedName(const std::shared_ptr<torv::core::Device>&);
template std::string getUserDefinedName(const std::shared_ptr<torv::core::DeviceDescriptor>&);
template std::string getVersion(const std::shared_ptr<torv::core::Device>&);
template std::string getVersion(const std::shared_ptr<torv::core::DeviceDescriptor>&);

}  // namespace torv_common
