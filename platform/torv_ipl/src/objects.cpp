#include "objects.h"

#include <pthread.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "c_call.h"

namespace torv_ipl_impl {
namespace {

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Image: return "image";
    case Kind::Converter: return "image converter";
    case Kind::Transformer: return "image transformer";
    case Kind::GammaCorrector: return "gamma corrector";
    case Kind::Histogram: return "histogram";
    case Kind::PixelLine: return "pixel line";
    case Kind::Gain: return "gain";
    }
    return "object";
}

// Live objects by address. Getters run per image row on every camera's thread, so the set is
// split into shards with their own locks: threads working on different objects rarely meet.
class Registry {
public:
    static Registry& Instance() {
        static Registry* registry = new Registry;  // outlives every static destructor
        return *registry;
    }
    void Add(Object* object) {
        Shard& shard = ShardOf(object);
        std::unique_lock<std::shared_mutex> lock(shard.mutex);
        shard.live.emplace(object, object->kind);
    }
    Object* Find(const void* handle, Kind kind) {
        Shard& shard = ShardOf(handle);
        std::shared_lock<std::shared_mutex> lock(shard.mutex);
        const auto it = shard.live.find(handle);
        return it != shard.live.end() && it->second == kind ? static_cast<Object*>(const_cast<void*>(handle))
                                                             : nullptr;
    }
    bool Remove(const void* handle, Kind kind) {
        Shard& shard = ShardOf(handle);
        std::unique_lock<std::shared_mutex> lock(shard.mutex);
        const auto it = shard.live.find(handle);
        if (it == shard.live.end() || it->second != kind) {
            return false;
        }
        shard.live.erase(it);
        return true;
    }

private:
    struct alignas(64) Shard {
        std::shared_mutex mutex;
        std::unordered_map<const void*, Kind> live;
    };
    static constexpr unsigned kShardBits = 6;

    Shard& ShardOf(const void* handle) {
        // Objects are at least 16-byte aligned; a multiplicative hash spreads the rest.
        const std::uint64_t key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)) >> 4;
        return shards_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kShardBits)];
    }

    Shard shards_[1u << kShardBits];
};

[[noreturn]] void ThrowInvalidHandle(const void* handle, Kind kind, const char* what) {
    throw Error(TORV_IPL_RETURN_CODE_INVALID_HANDLE,
                std::string(what) + (handle == nullptr ? " is a null " : " is not a live ") + KindName(kind) +
                    " handle");
}

}  // namespace

void Register(Object* object) { Registry::Instance().Add(object); }

Object& Resolve(const void* handle, Kind kind, const char* what) {
    Object* object = handle == nullptr ? nullptr : Registry::Instance().Find(handle, kind);
    if (object == nullptr) {
        ThrowInvalidHandle(handle, kind, what);
    }
    return *object;
}

void Destroy(const void* handle, Kind kind, const char* what) {
    if (handle == nullptr) {
        return;
    }
    if (!Registry::Instance().Remove(handle, kind)) {
        ThrowInvalidHandle(handle, kind, what);
    }
    delete static_cast<Object*>(const_cast<void*>(handle));
}

namespace {

constexpr std::size_t kAlign = 64;
constexpr std::size_t kCachedMinimum = std::size_t(1) << 20;
// A 20 MP colour display pipeline keeps up to four 60 MB frames in flight (two conversions,
// the one on its way to the window, the one being shown); they must all come back here.
constexpr std::size_t kCacheCapacity = sizeof(void*) == 8 ? std::size_t(1) << 30 : std::size_t(64) << 20;
constexpr std::size_t kCacheBlocks = 16;
// A block in use at a steady frame rate comes back well within this.
constexpr std::chrono::milliseconds kIdleLimit{2000};

// Large blocks are mapped and unmapped directly: from the allocator, a freed block of this size
// stays in its heap once its threshold for mapping has grown past it, and freeing idle blocks
// would not give their memory back to the system. Pages are aligned far beyond kAlign.
std::uint8_t* MapBlock(std::size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(data);
}

void FreeBlock(std::uint8_t* data, std::size_t size) {
    if (size >= kCachedMinimum) {
        munmap(data, size);
    } else {
        std::free(data);
    }
}

class BlockCache {
public:
    static BlockCache& Instance() {
        static BlockCache* cache = new BlockCache;  // blocks may come back during exit
        return *cache;
    }
    BlockCache() {
        // A child of fork has none of its parent's threads: no sweeper runs there, and the cache's
        // lock must not be copied while another thread holds it.
        pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                       [] {
                           BlockCache& cache = Instance();
                           cache.sweeping_ = false;
                           cache.mutex_.unlock();
                       });
    }
    std::uint8_t* Take(std::size_t size) {
        std::vector<Block> evicted;
        std::uint8_t* data = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The newest first: a steady stream keeps reusing the same few blocks, and those it
            // needed only at a peak grow old and go.
            for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
                if (it->size == size) {
                    data = it->data;
                    held_ -= size;
                    blocks_.erase(std::next(it).base());
                    break;
                }
            }
            EvictIdleLocked(Clock::now(), evicted);
            if (!blocks_.empty()) {
                StartSweeperLocked();  // in a child of fork, the blocks it was given
            }
        }
        Free(evicted);
        return data;
    }
    void Give(std::uint8_t* data, std::size_t size) {
        if (size < kCachedMinimum || size > kCacheCapacity) {
            FreeBlock(data, size);
            return;
        }
        std::vector<Block> evicted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const Clock::time_point now = Clock::now();
            EvictIdleLocked(now, evicted);
            // The oldest blocks make room: sizes of an earlier resolution are not asked again.
            while (!blocks_.empty() && (held_ + size > kCacheCapacity || blocks_.size() >= kCacheBlocks)) {
                evicted.push_back(blocks_.front());
                held_ -= blocks_.front().size;
                blocks_.erase(blocks_.begin());
            }
            blocks_.push_back({data, size, now});
            held_ += size;
            StartSweeperLocked();
        }
        Free(evicted);
    }
    std::size_t Release() {
        std::vector<Block> released;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released.swap(blocks_);
            held_ = 0;
        }
        std::size_t bytes = 0;
        for (const Block& block : released) {
            FreeBlock(block.data, block.size);
            bytes += block.size;
        }
        return bytes;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Block {
        std::uint8_t* data;
        std::size_t size;
        Clock::time_point given;
    };

    // Blocks that no image asked for within kIdleLimit were left over from a peak (or from a
    // camera that stopped) and are not kept.
    void EvictIdleLocked(Clock::time_point now, std::vector<Block>& evicted) {
        while (!blocks_.empty() && now - blocks_.front().given > kIdleLimit) {
            evicted.push_back(blocks_.front());
            held_ -= blocks_.front().size;
            blocks_.erase(blocks_.begin());
        }
    }
    // Blocks must go once idle even when no image comes to take or give one (a camera that
    // stopped): a thread of the cache's own frees them. It runs only while the cache holds
    // blocks, sleeping until the oldest one's time is up. Without a thread, the next image
    // that takes or gives back a block frees the idle ones as before.
    void StartSweeperLocked() {
        if (sweeping_) {
            return;
        }
        try {
            std::thread([this] { Sweep(); }).detach();
            sweeping_ = true;
        } catch (const std::system_error&) {
        }
    }
    void Sweep() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!blocks_.empty()) {
            // Waking early or late is harmless: the loop looks at the oldest block again. The
            // sweeper only sleeps until a time; nothing wakes it.
            const Clock::time_point wake = blocks_.front().given + kIdleLimit + std::chrono::milliseconds(1);
            lock.unlock();
            std::this_thread::sleep_until(wake);
            lock.lock();
            std::vector<Block> evicted;
            EvictIdleLocked(Clock::now(), evicted);
            if (!evicted.empty()) {
                lock.unlock();
                Free(evicted);
                lock.lock();
            }
        }
        sweeping_ = false;
    }
    static void Free(const std::vector<Block>& blocks) {
        for (const Block& block : blocks) {
            FreeBlock(block.data, block.size);
        }
    }

    std::mutex mutex_;
    std::vector<Block> blocks_;  // oldest first
    std::size_t held_ = 0;
    bool sweeping_ = false;
};

}  // namespace

std::size_t ReleaseCachedPixels() { return BlockCache::Instance().Release(); }

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        PixelMemory old(std::move(*this));
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

PixelMemory::~PixelMemory() {
    if (data_ != nullptr) {
        BlockCache::Instance().Give(data_, size_);
    }
}

PixelMemory AllocatePixels(std::uint64_t bytes, bool zeroed) {
    // No image comes near a terabyte; larger requests fail here rather than in the allocator.
    if (bytes > (std::uint64_t(1) << 40) || bytes > std::uint64_t(SIZE_MAX) / 2) {
        throw std::bad_alloc();
    }
    // Rounded up so that vector loads at the very end stay inside the block, and large sizes
    // to 64 KiB so that nearby sizes share cached blocks.
    std::size_t size = static_cast<std::size_t>((bytes + kAlign - 1) / kAlign * kAlign + kAlign);
    if (size >= kCachedMinimum) {
        size = (size + 0xFFFF) & ~std::size_t(0xFFFF);
    }
    std::uint8_t* data = size >= kCachedMinimum ? BlockCache::Instance().Take(size) : nullptr;
    if (data == nullptr) {
        data = size >= kCachedMinimum ? MapBlock(size)
                                      : static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, size));
        if (data == nullptr) {
            throw std::bad_alloc();
        }
    }
    if (zeroed) {
        std::memset(data, 0, size);
    }
    return PixelMemory(data, size);
}

std::unique_ptr<Image> NewImage(std::uint32_t format, std::uint32_t width, std::uint32_t height, bool zeroed) {
    auto image = std::make_unique<Image>();
    image->format = format;
    image->view.width = width;
    image->view.height = height;
    if (format == 0) {
        if (width != 0 || height != 0) {
            throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED,
                        "pixel format 0 is only valid for an empty 0 x 0 image");
        }
        return image;
    }
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr) {
        throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "unknown pixel format " + FormatText(format));
    }
    image->view.info = info;
    std::uint64_t rowBytes = 0, total = 0;
    if (!StorageSize(*info, width, &rowBytes) || __builtin_mul_overflow(rowBytes, std::uint64_t(height), &total)) {
        throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "an image of this size does not fit in memory");
    }
    image->view.rowBytes = rowBytes;
    if (total > 0) {
        image->owned = AllocatePixels(total, zeroed);
        image->view.data = image->owned.get();
    }
    return image;
}

GammaCorrector::GammaCorrector() : Object(kKind), tables_(MakeGammaTables(1.0f)) {}

std::shared_ptr<const GammaTables> GammaCorrector::Tables() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tables_;
}

void GammaCorrector::SetTables(std::shared_ptr<const GammaTables> tables) {
    std::lock_guard<std::mutex> lock(mutex_);
    tables_.swap(tables);
}  // the old tables are released after the lock, when no reader still holds them

std::string FormatText(std::uint32_t format) {
    char text[32];
    const FormatInfo* info = FindFormat(format);
    std::snprintf(text, sizeof(text), "0x%08X", format);
    return info != nullptr ? std::string(info->name) + " (" + text + ")" : std::string(text);
}

}  // namespace torv_ipl_impl
