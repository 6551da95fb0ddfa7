#include "utilx/status_code.h"

#include <map>

namespace utilx {
namespace conversion {
namespace {

using StatusTable = std::map<StatusCode, const char*>;

// Built once and never freed: threads that still raise or log while the process exits must
// find it intact.
const StatusTable& Table() {
    static const StatusTable* const table = new StatusTable{
        {StatusCode::Success, "Success"},
        {StatusCode::Error, "Error"},
        {StatusCode::NotInitialized, "NotInitialized"},
        {StatusCode::NotImplemented, "NotImplemented"},
        {StatusCode::ResourceInUse, "ResourceInUse"},
        {StatusCode::AccessDenied, "AccessDenied"},
        {StatusCode::InvalidHandle, "InvalidHandle"},
        {StatusCode::InvalidId, "InvalidId"},
        {StatusCode::NoData, "NoData"},
        {StatusCode::InvalidParameter, "InvalidParameter"},
        {StatusCode::Io, "Io"},
        {StatusCode::Timeout, "Timeout"},
        {StatusCode::Abort, "Abort"},
        {StatusCode::InvalidBuffer, "InvalidBuffer"},
        {StatusCode::NotAvailable, "NotAvailable"},
        {StatusCode::InvalidAddress, "InvalidAddress"},
        {StatusCode::BufferToSmall, "BufferToSmall"},
        {StatusCode::InvalidIndex, "InvalidIndex"},
        {StatusCode::ParsingChunkData, "ParsingChunkData"},
        {StatusCode::InvalidValue, "InvalidValue"},
        {StatusCode::ResourceExhausted, "ResourceExhausted"},
        {StatusCode::OutOfMemory, "OutOfMemory"},
        {StatusCode::Busy, "Busy"},
        {StatusCode::CustomId, "CustomId"},
    };
    return *table;
}

}  // namespace

std::string StatusToText(StatusCode code) {
    const StatusTable& table = Table();
    const auto found = table.find(code);
    std::string text = found != table.end() ? found->second : "Unknown";
    text += '[';
    text += std::to_string(static_cast<std::int32_t>(code));
    text += ']';
    return text;
}

}  // namespace conversion
}  // namespace utilx
