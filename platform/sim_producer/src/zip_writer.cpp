#include "zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace ksim {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

std::vector<uint8_t> RawDeflate(const std::string& content) {
    z_stream stream{};
    // Negative window bits: a raw deflate stream without zlib header, as zip requires.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("cannot start compression");
    }
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(content.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("cannot compress the description");
    }
    out.resize(stream.total_out);
    return out;
}

}  // namespace

std::vector<uint8_t> ZipSingleFile(const std::string& fileName, const std::string& content) {
    const std::vector<uint8_t> data = RawDeflate(content);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const uint32_t dosTime = 0;
    const uint32_t dosDate = (46u << 9) | (1u << 5) | 1u;  // 2026-01-01

    std::vector<uint8_t> zip;
    auto header = [&](bool central) {
        Put32(zip, central ? 0x02014b50u : 0x04034b50u);
        if (central) Put16(zip, 20);  // made by
        Put16(zip, 20);               // needed to extract
        Put16(zip, 0);                // flags
        Put16(zip, 8);                // deflate
        Put16(zip, dosTime);
        Put16(zip, dosDate);
        Put32(zip, crc);
        Put32(zip, static_cast<uint32_t>(data.size()));
        Put32(zip, static_cast<uint32_t>(content.size()));
        Put16(zip, static_cast<uint32_t>(fileName.size()));
        Put16(zip, 0);  // extra field
        if (central) {
            Put16(zip, 0);  // comment
            Put16(zip, 0);  // disk
            Put16(zip, 0);  // internal attributes
            Put32(zip, 0);  // external attributes
            Put32(zip, 0);  // offset of the local header
        }
        zip.insert(zip.end(), fileName.begin(), fileName.end());
    };
    header(false);
    zip.insert(zip.end(), data.begin(), data.end());
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    header(true);
    const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - centralOffset;
    Put32(zip, 0x06054b50u);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, centralSize);
    Put32(zip, centralOffset);
    Put16(zip, 0);
    return zip;
}

}  // namespace ksim
