#pragma once
// The objects behind the C handles, and the registry that tells live handles from null, stale
// or wrong-kind ones before anything is dereferenced.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "../kernels/image_view.h"
#include "../kernels/measure.h"

namespace torv_ipl_impl {

enum class Kind { Image, Converter, Transformer, GammaCorrector, Histogram, PixelLine, Gain };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
};

// Registers object and returns it as the handle of the C interface.
void Register(Object* object);

// The live object of kind behind handle; fails with INVALID_HANDLE (naming what) otherwise.
Object& Resolve(const void* handle, Kind kind, const char* what);

template <typename T>
T& ResolveAs(const void* handle, const char* what) {
    return static_cast<T&>(Resolve(handle, T::kKind, what));
}

// Unregisters and deletes; null is accepted, anything else not live of kind fails.
void Destroy(const void* handle, Kind kind, const char* what);

// Pixel memory aligned for vector loads, owned alone. Large blocks go back to a small cache
// when released: every frame of a camera needs blocks of the same sizes, and fresh large
// blocks cost the kernel a page fault per page.
class PixelMemory {
public:
    PixelMemory() = default;
    PixelMemory(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    PixelMemory(PixelMemory&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory();

    std::uint8_t* get() const { return data_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Throws std::bad_alloc.
PixelMemory AllocatePixels(std::uint64_t bytes, bool zeroed);

// Frees every block the cache holds for reuse; returns their bytes.
std::size_t ReleaseCachedPixels();

struct Image : Object {
    static constexpr Kind kKind = Kind::Image;
    Image() : Object(kKind) {}
    std::uint32_t format = 0;
    ImageView view;      // view.info is null for the empty image of format 0
    PixelMemory owned;   // null when the pixels are borrowed
};

// A new image of format and size owning fresh memory (validated like TORV_IPL_Image_Construct).
std::unique_ptr<Image> NewImage(std::uint32_t format, std::uint32_t width, std::uint32_t height, bool zeroed);

struct Converter : Object {
    static constexpr Kind kKind = Kind::Converter;
    Converter() : Object(kKind) {}
};

struct Transformer : Object {
    static constexpr Kind kKind = Kind::Transformer;
    Transformer() : Object(kKind) {}
};

struct GammaCorrector : Object {
    static constexpr Kind kKind = Kind::GammaCorrector;
    GammaCorrector();
    // Images take a snapshot of the tables; a new value swaps in new tables.
    std::shared_ptr<const GammaTables> Tables() const;
    void SetTables(std::shared_ptr<const GammaTables> tables);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const GammaTables> tables_;
};

struct Histogram : Object {
    static constexpr Kind kKind = Kind::Histogram;
    Histogram() : Object(kKind) {}
    std::uint32_t format = 0;
    std::vector<ChannelHistogram> channels;
};

struct PixelLine : Object {
    static constexpr Kind kKind = Kind::PixelLine;
    PixelLine() : Object(kKind) {}
    std::uint32_t format = 0;
    std::uint32_t orientation = 0;
    std::uint32_t offset = 0;
    std::vector<std::vector<std::uint32_t>> channels;
};

struct Gain : Object {
    static constexpr Kind kKind = Kind::Gain;
    Gain() : Object(kKind) {}
    std::mutex mutex;
    float red = 1.0f, green = 1.0f, blue = 1.0f;
};

}  // namespace torv_ipl_impl
