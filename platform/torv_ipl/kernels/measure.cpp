#include "measure.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "row_codec.h"
#include "samples.h"
#include "simd.h"
#include "thread_pool.h"

namespace torv_ipl_impl {

namespace {

template <typename T>
std::vector<T> MakeTable(unsigned bits, double exponent) {
    const double max = double((1u << bits) - 1);
    std::vector<T> table(std::size_t(1) << bits);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double v = std::round(max * std::pow(double(i) / max, exponent));
        table[i] = static_cast<T>(v < 0 ? 0 : (v > max ? max : v));
    }
    return table;
}

}  // namespace

std::shared_ptr<const GammaTables> MakeGammaTables(float value) {
    auto tables = std::make_shared<GammaTables>();
    tables->value = value;
    const double exponent = 1.0 / double(value);
    tables->table8 = MakeTable<std::uint8_t>(8, exponent);
    tables->table10 = MakeTable<std::uint16_t>(10, exponent);
    tables->table12 = MakeTable<std::uint16_t>(12, exponent);
    return tables;
}

bool GammaSupports(const FormatInfo& format) { return IsUnpacked(format); }

void ApplyGamma(const ImageView& image, const GammaTables& tables, const Exec& exec) {
    const FormatInfo& f = *image.info;
    const unsigned channels = f.channels;
    const bool alpha = HasAlpha(f);
    const std::uint64_t samples = SamplesPerRow(f, image.width);
    if (f.packing == Packing::U8) {
        const std::uint8_t* table = tables.table8.data();
        ParallelRows(exec, image.height, image.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
            for (std::uint32_t y = first; y < last; ++y) {
                std::uint8_t* row = image.Row(y);
                // Alpha formats have four channels, alpha last: every fourth byte stays.
                std::uint64_t i = LookUpBytesSimd(row, samples, table, alpha, exec.simd);
                // Eight lookups per word keep the loads and stores wide.
                const std::uint64_t keep = alpha ? 0xFF000000FF000000ull : 0;
                for (; i + 8 <= samples; i += 8) {
                    if (i % 64 == 0) {
                        PrefetchAhead(row + i);
                    }
                    std::uint64_t v;
                    std::memcpy(&v, row + i, 8);
                    std::uint64_t r = 0;
                    for (int k = 0; k < 8; ++k) {
                        r |= std::uint64_t(table[(v >> (8 * k)) & 0xFF]) << (8 * k);
                    }
                    r = (r & ~keep) | (v & keep);
                    std::memcpy(row + i, &r, 8);
                }
                for (; i < samples; ++i) {
                    if (!alpha || i % channels != 3) {
                        row[i] = table[row[i]];
                    }
                }
            }
        });
        return;
    }
    const std::uint16_t* table = f.bits == 10 ? tables.table10.data() : tables.table12.data();
    const std::uint16_t mask = static_cast<std::uint16_t>(MaxValue(f));
    ParallelRows(exec, image.height, image.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t y = first; y < last; ++y) {
            std::uint8_t* row = image.Row(y);
            for (std::uint64_t i = 0; i < samples; ++i) {
                if (alpha && i % channels == 3) {
                    continue;
                }
                std::uint16_t v;
                std::memcpy(&v, row + 2 * i, 2);
                v = table[v & mask];
                std::memcpy(row + 2 * i, &v, 2);
            }
        }
    });
}

unsigned MeasuredChannels(const FormatInfo& format) { return IsColour(format) ? 3u : 1u; }

namespace {

void CountRows8Single(const ImageView& image, std::uint32_t first, std::uint32_t last, std::uint64_t* bins) {
    // Eight tables side by side: flat image areas (one value over and over) would otherwise
    // chain every increment to the one before.
    std::vector<std::uint32_t> tables(8 * 256, 0);
    std::uint32_t* counts = tables.data();
    std::uint64_t pending = 0;
    auto flush = [&] {
        for (int v = 0; v < 256; ++v) {
            std::uint64_t sum = 0;
            for (int k = 0; k < 8; ++k) {
                sum += counts[k * 256 + v];
            }
            bins[v] += sum;
        }
        std::fill(tables.begin(), tables.end(), 0u);
        pending = 0;
    };
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = image.Row(y);
        std::uint32_t x = 0;
        auto countWord = [counts](const std::uint8_t* p) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            ++counts[v & 0xFF];
            ++counts[256 + ((v >> 8) & 0xFF)];
            ++counts[512 + ((v >> 16) & 0xFF)];
            ++counts[768 + ((v >> 24) & 0xFF)];
            ++counts[1024 + ((v >> 32) & 0xFF)];
            ++counts[1280 + ((v >> 40) & 0xFF)];
            ++counts[1536 + ((v >> 48) & 0xFF)];
            ++counts[1792 + (v >> 56)];
        };
        for (; x + 64 <= image.width; x += 64) {
            PrefetchAhead(row + x);
            for (std::uint32_t k = 0; k < 64; k += 8) {
                countWord(row + x + k);
            }
        }
        for (; x + 8 <= image.width; x += 8) {
            countWord(row + x);
        }
        for (; x < image.width; ++x) {
            ++counts[row[x]];
        }
        pending += image.width;
        if (pending > (1u << 30)) {  // keep every 32-bit counter far from overflowing
            flush();
        }
    }
    flush();
}

// 8-bit colour: one table pair per channel, in memory order.
void CountRows8Colour(const ImageView& image, std::uint32_t first, std::uint32_t last, std::uint64_t* bins) {
    const unsigned step = image.info->channels;  // 3 or 4; alpha is not counted
    std::vector<std::uint32_t> counts(6 * 256, 0);
    std::uint32_t* c0 = counts.data();
    std::uint64_t pending = 0;
    auto flush = [&] {
        for (unsigned c = 0; c < 3; ++c) {
            for (int v = 0; v < 256; ++v) {
                bins[c * 256 + v] += std::uint64_t(c0[(2 * c) * 256 + v]) + c0[(2 * c + 1) * 256 + v];
            }
        }
        std::fill(counts.begin(), counts.end(), 0u);
        pending = 0;
    };
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* p = image.Row(y);
        std::uint32_t x = 0;
        for (; x + 2 <= image.width; x += 2, p += 2 * step) {
            if (x % 32 == 0) {
                PrefetchAhead(p);
            }
            ++c0[p[0]];
            ++c0[512 + p[1]];
            ++c0[1024 + p[2]];
            ++c0[256 + p[step]];
            ++c0[768 + p[step + 1]];
            ++c0[1280 + p[step + 2]];
        }
        for (; x < image.width; ++x, p += step) {
            ++c0[p[0]];
            ++c0[512 + p[1]];
            ++c0[1024 + p[2]];
        }
        pending += image.width;
        if (pending > (1u << 30)) {
            flush();
        }
    }
    flush();
}

void CountRowsGeneric(const ImageView& image, std::uint32_t first, std::uint32_t last, std::uint64_t* bins) {
    const FormatInfo& f = *image.info;
    const std::size_t binCount = std::size_t(1) << f.bits;
    const unsigned decoded = DecodedChannels(f);
    const unsigned measured = MeasuredChannels(f);
    const bool blueFirst = IsBlueFirst(f);
    std::vector<std::uint16_t> samples(std::size_t(image.width) * decoded);
    for (std::uint32_t y = first; y < last; ++y) {
        DecodeRow(f, image.Row(y), image.width, samples.data(), SimdLevel::Avx2);
        if (measured == 1) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                ++bins[samples[x]];
            }
        } else {
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned source = blueFirst ? 2 - c : c;  // memory order
                std::uint64_t* channelBins = bins + c * binCount;
                for (std::uint32_t x = 0; x < image.width; ++x) {
                    ++channelBins[samples[4 * std::size_t(x) + source]];
                }
            }
        }
    }
}

}  // namespace

std::vector<ChannelHistogram> ComputeHistogram(const ImageView& image, const Exec& exec) {
    const FormatInfo& f = *image.info;
    const unsigned channels = MeasuredChannels(f);
    const std::size_t binCount = std::size_t(1) << f.bits;
    std::vector<std::uint64_t> total(channels * binCount, 0);
    if (exec.reference) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                for (unsigned c = 0; c < channels; ++c) {
                    ++total[c * binCount + ReadSample(f, image.Row(y), std::uint64_t(x) * f.channels + c)];
                }
            }
        }
    } else {
        std::mutex merge;
        ParallelRows(exec, image.height, image.rowBytes, [&](std::uint32_t first, std::uint32_t last) {
            std::vector<std::uint64_t> bins(total.size(), 0);
            if (f.packing == Packing::U8 && channels == 1) {
                CountRows8Single(image, first, last, bins.data());
            } else if (f.packing == Packing::U8) {
                CountRows8Colour(image, first, last, bins.data());
            } else {
                CountRowsGeneric(image, first, last, bins.data());
            }
            std::lock_guard<std::mutex> lock(merge);
            for (std::size_t i = 0; i < bins.size(); ++i) {
                total[i] += bins[i];
            }
        });
    }
    std::vector<ChannelHistogram> result(channels);
    for (unsigned c = 0; c < channels; ++c) {
        ChannelHistogram& h = result[c];
        h.bins.assign(total.begin() + c * binCount, total.begin() + (c + 1) * binCount);
        h.pixelCount = std::uint64_t(image.width) * image.height;
        for (std::size_t v = 0; v < binCount; ++v) {
            h.pixelSum += h.bins[v] * v;
        }
    }
    return result;
}

std::vector<std::vector<std::uint32_t>> ExtractLine(const ImageView& image, bool vertical, std::uint32_t offset) {
    const FormatInfo& f = *image.info;
    const unsigned channels = MeasuredChannels(f);
    const std::uint32_t length = vertical ? image.height : image.width;
    std::vector<std::vector<std::uint32_t>> values(channels, std::vector<std::uint32_t>(length));
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t x = vertical ? offset : i, y = vertical ? i : offset;
        for (unsigned c = 0; c < channels; ++c) {
            values[c][i] = ReadSample(f, image.Row(y), std::uint64_t(x) * f.channels + c);
        }
    }
    return values;
}

}  // namespace torv_ipl_impl
