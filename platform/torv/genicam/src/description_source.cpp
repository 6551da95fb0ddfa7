// Turns the bytes of a description into XML text: plain XML as given, a zip archive inflated
// with hard caps, since descriptions come from devices that we do not trust.

#include "description_source.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "genicam/error.h"

namespace genicam::detail {
namespace {

// Ends each refused load with the same error kind and prefix; it never returns, so the checks
// below need no else branch.
[[noreturn]] void Refuse(const std::string& why) {
    throw Error(ErrorKind::InvalidDescription, "description refused: " + why);
}

// Looks at the last four characters in lower case, so "dir/Cam.XML" matches. Shorter names are
// turned down first, because n - 4 would wrap around.
bool EndsWithXml(const char* name) {
    const std::size_t n = std::strlen(name);
    if (n < 4) return false;
    std::string tail(name + n - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".xml";
}

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string Inflate(const void* data, std::size_t size, const LoadLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads it in place, so data must stay alive
    // until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (!source) {
        zip_error_fini(&error);
        Refuse("cannot read the zip archive");
    }
    // A successful open hands the source over to the archive; after a failed one it still has to
    // be freed here.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        // Copied before zip_error_fini, which may free the text that the returned pointer refers
        // to.
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        Refuse("broken zip archive (" + why + ")");
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > 64) Refuse("zip archive with too many entries");
    zip_int64_t xml_index = -1;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0);
        if (!name || !EndsWithXml(name)) continue;
        // The scan goes on after the first match, so that a second one is refused instead of the
        // order of entries deciding.
        if (xml_index >= 0) Refuse("zip archive holds more than one .xml file");
        xml_index = i;
    }
    if (xml_index < 0) Refuse("zip archive holds no .xml file");

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), zip_uint64_t(xml_index), 0, &stat) != 0) Refuse("unreadable zip entry");
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limits.max_inflated_bytes)
        Refuse("inflated description larger than " + std::to_string(limits.max_inflated_bytes) + " bytes");
    // Both sizes must be marked valid, and a compressed size of 0 is skipped to avoid dividing by
    // it. The division truncates: 10,999 bytes from 100 give 109, which a limit of 109 still
    // accepts.
    if ((stat.valid & ZIP_STAT_SIZE) && (stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size > 0 &&
        stat.size / stat.comp_size > limits.max_inflate_ratio)
        Refuse("suspicious compression ratio (zip bomb?)");

    // Declared after the archive, so it is destroyed first and the entry closes while its archive
    // is still open.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(xml_index), 0));
    if (!file) Refuse("cannot open the .xml file inside the zip archive");
    // The header sizes are the archive's claim; the cap is enforced on what actually inflates.
    std::string text;
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
        if (got < 0) Refuse("corrupt zip data");
        if (got == 0) break;
        // Tested before appending, so the text never grows past the cap; exactly the cap is still
        // accepted.
        if (text.size() + std::size_t(got) > limits.max_inflated_bytes)
            Refuse("inflated description larger than " + std::to_string(limits.max_inflated_bytes) + " bytes");
        text.append(chunk, std::size_t(got));
    }
    return text;
}

}  // namespace

bool LooksLikeZip(const void* data, std::size_t size) {
    return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

// A null pointer with size 0 counts as empty, not as missing data. The input cap is applied before
// the format is looked at, so it bounds an archive's packed bytes as well as plain text.
std::string DescriptionText(const void* data, std::size_t size, const LoadLimits& limits) {
    if (!data && size > 0) Refuse("no data");
    if (size == 0) Refuse("empty description");
    if (size > limits.max_input_bytes)
        Refuse("description larger than " + std::to_string(limits.max_input_bytes) + " bytes");
    if (LooksLikeZip(data, size)) return Inflate(data, size, limits);
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace genicam::detail
