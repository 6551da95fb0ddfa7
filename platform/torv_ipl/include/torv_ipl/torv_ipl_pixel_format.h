#ifndef TORV_IPL_PIXEL_FORMAT_H
#define TORV_IPL_PIXEL_FORMAT_H
/*
 * Facts of pixel formats. Known formats: the PFNC formats Mono8/10/12, Mono10p/12p,
 * Bayer{GR,RG,GB,BG}{8,10,12,10p,12p}, RGB8, BGR8, RGBa8, BGRa8, RGB10/12, BGR10/12,
 * RGBa10/12, BGRa10/12, RGB10p32, BGR10p32 (0x0220001E), and the maker's packed formats below.
 *
 * Memory layouts:
 *  - 10- and 12-bit unpacked formats: one little-endian 16-bit word per sample, value in the
 *    low bits (higher bits are ignored when read);
 *  - "p" formats: an LSB-first bit stream (Mono10p: 4 pixels in 5 bytes; Mono12p: 2 pixels in
 *    3 bytes, p0 = b0 | (b1 & 0xF) << 8, p1 = b1 >> 4 | b2 << 4);
 *  - RGB10p32 / BGR10p32: one little-endian 32-bit word per pixel, the first channel of the
 *    name in bits 0-9, the second in 10-19, the third in 20-29, bits 30-31 zero;
 *  - maker "g40" formats (10 bits, 0x40000001-0x40000004, 0x4000000F): 4 pixels in a group of
 *    5 bytes; bytes 0-3 hold bits 9..2 of pixels 0-3, byte 4 holds bits 1..0 of pixel k at
 *    bit 2k. A trailing partial group still takes 5 bytes. An 8-bit view is the first 4 bytes
 *    of every group;
 *  - maker "g24" formats (12 bits, 0x40000011-0x40000014, 0x4000001F): 2 pixels in a group of
 *    3 bytes; bytes 0-1 hold bits 11..4 of pixels 0-1, byte 2 holds bits 3..0 of pixel 0 in
 *    its low nibble and of pixel 1 in its high nibble. A trailing single pixel takes 3 bytes.
 *
 * Images: rows are contiguous with no padding; every row starts on a byte boundary (for packed
 * formats on a group boundary) and occupies CalculateStorageSizeOfPixels(width) bytes, so an
 * image needs height times that. Bayer phases follow PFNC: the name spells the top-left 2x2
 * cell row by row (BayerRG: R G / G B).
 */

#include "torv_ipl/torv_ipl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits per channel of a known format; IMAGE_FORMAT_NOT_SUPPORTED for 0 and unknown values
 * (as every function of this family). */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel(TORV_IPL_PIXEL_FORMAT format,
                                                                                        uint32_t* bits);
/* 1 for Mono and Bayer, 3 for RGB/BGR, 4 for RGBa/BGRa. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_GetNumChannels(TORV_IPL_PIXEL_FORMAT format,
                                                                       uint32_t* channels);
/* 2^bits - 1. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_GetMaximumValuePerChannel(TORV_IPL_PIXEL_FORMAT format,
                                                                                  uint32_t* maximum);
/* Bytes that count pixels occupy as one run; OUT_OF_RANGE when that does not fit 64 bits. */
TORV_IPL_API TORV_IPL_RETURN_CODE_t TORV_IPL_PixelFormat_CalculateStorageSizeOfPixels(TORV_IPL_PIXEL_FORMAT format,
                                                                                     uint64_t count, uint64_t* bytes);

#ifdef __cplusplus
}
#endif

#endif /* TORV_IPL_PIXEL_FORMAT_H */
