#pragma once
// Answers of the GenTL information queries: a data type and the bytes of the value, handed
// out with the standard two-call size protocol.

#include <gentl/gentl_api.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ksim {

struct InfoValue {
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    std::vector<uint8_t> bytes;

    template <typename T>
    static InfoValue Of(INFO_DATATYPE type, T value) {
        InfoValue info{type, std::vector<uint8_t>(sizeof(T))};
        std::memcpy(info.bytes.data(), &value, sizeof(T));
        return info;
    }
    static InfoValue String(const std::string& text) {
        InfoValue info{INFO_DATATYPE_STRING, std::vector<uint8_t>(text.begin(), text.end())};
        info.bytes.push_back(0);
        return info;
    }
    static InfoValue Int32(int32_t v) { return Of(INFO_DATATYPE_INT32, v); }
    static InfoValue UInt16(uint16_t v) { return Of(INFO_DATATYPE_UINT16, v); }
    static InfoValue UInt32(uint32_t v) { return Of(INFO_DATATYPE_UINT32, v); }
    static InfoValue UInt64(uint64_t v) { return Of(INFO_DATATYPE_UINT64, v); }
    static InfoValue SizeT(size_t v) { return Of(INFO_DATATYPE_SIZET, v); }
    static InfoValue Bool8(bool v) { return Of(INFO_DATATYPE_BOOL8, static_cast<bool8_t>(v ? 1 : 0)); }
    static InfoValue Ptr(const void* v) { return Of(INFO_DATATYPE_PTR, v); }
    static InfoValue Float64(double v) { return Of(INFO_DATATYPE_FLOAT64, v); }
    static InfoValue Buffer(std::vector<uint8_t> bytes) { return InfoValue{INFO_DATATYPE_BUFFER, std::move(bytes)}; }
};

// Writes the value to the caller (throws c_boundary::Error on a null size or a small buffer).
void Answer(const InfoValue& value, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// Hands out a text the way GenTL ID queries do (no data type).
void AnswerText(const std::string& text, char* pBuffer, size_t* piSize);

}  // namespace ksim
