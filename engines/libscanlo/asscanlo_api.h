// Interface of the run-time image-analysis library libasscanlo.so: its sixteen
// entries (C linkage, bound by name), their result codes and pointer types.
// The plug-in's binding (engines/libscanlo/libscanlo.h) loads the library and
// forwards to it; the library (runtime/asscanlo/) defines the entries.
//
// What the library does:
// - GetImageInfo reads a PNG, JPEG, GIF or WebP image from memory and keeps
//   what the other entries answer in an info handle: the type, the width and
//   height, a 64-bit perceptual hash and a descriptor with its own hash.
//   Only the first frame of an animated image is analysed.
// - Before any pixel is decoded, the image's announced width x height is
//   checked against ASSCANLO_MAX_PIXELS: larger images are refused, as are
//   images with a width or height of 0 (and PNG images with a side over
//   1000000, libpng's own limit). Every accepted image therefore has a width
//   and height of at least 1 whose product fits a signed 32-bit value.
// - A decode (any flag set) is also refused before it starts when the image
//   announces more pixels than its encoded size can honestly carry:
//   AsscanloPixelAllowance(size), ASSCANLO_PIXELS_PER_BYTE pixels per input
//   byte but at least ASSCANLO_MIN_PIXEL_ALLOWANCE. Real images stay far
//   below it (photographs carry a few pixels per byte, flat-colour drawings
//   some hundreds); a few hundred bytes that announce a huge canvas are not
//   decoded, so the cost of a decode is bounded by its input's size. A
//   header-only read (no flag) answers such an image's size.
// - Input is untrusted: a truncated, corrupt or hostile image is refused
//   (null) without harm. An image is whole when every pixel of its first
//   frame is there; a JPEG must also hold its end marker. Corrupt pixel data
//   that still decodes is described as it decodes. Work is linear in the
//   pixel count (a progressive JPEG may have at most 256 scans); memory is
//   at most a few times 4 bytes per pixel of the largest accepted image.
// - Every entry may be called from any number of threads at once; an info
//   handle may be read by several threads, but DelImageInfo needs it to
//   itself. The library keeps no state between calls and hands out no memory
//   other than info handles.
// - No OCR is done: the OCR entries answer ASSCANLO_ERR_NOT_IMPLEMENTED (or
//   null).
//
// Perceptual hash: the image, composited over white, is reduced to 32 x 32
// cells of mean luma (BT.601 weights; each cell the mean of its block of
// source pixels). Of the 2-D DCT-II of that grid, the 8 x 8 lowest
// frequencies make the 64 bits: coefficient (u horizontal, v vertical) gives
// bit 63 - (8v + u), set when the coefficient is above the median of the 63
// non-constant ones (coefficients rounded to 1/64 first, so that a flat image
// gives no bit from rounding noise). The constant term's bit 63 is always
// set: a hash is never 0, which callers take for "no hash". Similar pictures
// have hashes a small Hamming distance apart; a flat picture hashes to
// 0x8000000000000000.
//
// Descriptor (version 1, ASSCANLO_DESCRIPTOR_SIZE bytes): it describes the
// picture, not the file, so the same pixels give the same descriptor in any
// format.
//   byte 0      version (1)
//   byte 1      flags: 1 some pixel is not opaque, 2 the file holds more
//               than one frame, 4 every pixel over white is grey
//               (red = green = blue)
//   bytes 2-3   0
//   bytes 4-7   width, bytes 8-11 height (big-endian)
//   bytes 12-75 8 x 8 cells of mean luma over white, rows top to bottom
//   bytes 76-139 colour histogram over white: 64 bins (red, green, blue each
//               in 4 steps; bin = 16 r + 4 g + b), each the bin's share of
//               the pixels in 1/255 (rounded)
// Its hash is the 64-bit FNV-1a of those bytes (1 in place of 0).
#pragma once

#include <stdint.h>

// Result codes, shared with the binding.
#define ASSCANLO_OK 0
#define ASSCANLO_ERR_POINTER (-1)          // a required pointer is null, or not an info handle
#define ASSCANLO_ERR_MEMORY (-2)
#define ASSCANLO_ERR_INTERNAL (-3)
#define ASSCANLO_ERR_NOT_LOADED (-4)       // the binding: the library did not load
#define ASSCANLO_ERR_NO_ENTRY (-5)         // the binding: the library lacks the entry
#define ASSCANLO_ERR_DATA_FILE (-6)
#define ASSCANLO_ERR_BUFFER (-7)           // the text does not fit; *length := the size needed
#define ASSCANLO_ERR_NOT_IMPLEMENTED (-8)  // OCR, and the pixels (not kept)
#define ASSCANLO_ERR_INPUT (-9)            // e.g. asked for what the flags did not compute
#define ASSCANLO_ERR_FILE_WRITE (-10)
#define ASSCANLO_ERR_IN_USE (-11)
#define ASSCANLO_ERR_DECODE (-12)

// GetImageInfo flags. With none set only the image's header is read (type
// and size; pixel data that is cut off or corrupt goes unnoticed). The
// plug-in passes all three (7).
#define ASSCANLO_INFO_HASH 0x1u        // compute the perceptual hash
#define ASSCANLO_INFO_DESCRIPTOR 0x2u  // compute the descriptor and its hash
#define ASSCANLO_INFO_DECODE 0x4u      // decode every pixel: refuse images that do not decode in full
#define ASSCANLO_INFO_ALL 0x7u

// Largest accepted width x height: 16 MiB pixels (4096 x 4096), which bounds
// a decoded frame to 64 MiB.
#define ASSCANLO_MAX_PIXELS (1u << 24)
// Longest accepted input.
#define ASSCANLO_MAX_INPUT (1u << 30)
// Pixels a decode may cost per encoded byte, and at least (a 512 x 512 canvas).
#define ASSCANLO_PIXELS_PER_BYTE 4096u
#define ASSCANLO_MIN_PIXEL_ALLOWANCE (1u << 18)

// The most pixels (width x height) the library decodes from size bytes.
static inline uint64_t AsscanloPixelAllowance(uint32_t size) {
  const uint64_t allowance = (uint64_t)size * ASSCANLO_PIXELS_PER_BYTE;
  return allowance > ASSCANLO_MIN_PIXEL_ALLOWANCE ? allowance : ASSCANLO_MIN_PIXEL_ALLOWANCE;
}

#define ASSCANLO_DESCRIPTOR_VERSION 1
#define ASSCANLO_DESCRIPTOR_SIZE 140
#define ASSCANLO_DESC_FLAG_ALPHA 0x1u
#define ASSCANLO_DESC_FLAG_FRAMES 0x2u
#define ASSCANLO_DESC_FLAG_GREY 0x4u

// The longest type text ("jpeg"); types are "png", "jpeg", "gif", "webp".
#define ASSCANLO_MAX_TYPE_LENGTH 4

#if defined(__GNUC__)
#define ASSCANLO_ENTRY __attribute__((visibility("default")))
#else
#define ASSCANLO_ENTRY
#endif

#ifdef __cplusplus
extern "C" {
#endif

// 1, 2. Static texts: the library's version (with its decoders') and maker.
ASSCANLO_ENTRY const char* GetLibVersion(void);
ASSCANLO_ENTRY const char* GetLibAuthor(void);

// 3-5. OCR: not supported. OcrTrain answers -8, OcrLoadData null;
// OcrUnloadData accepts anything and does nothing.
ASSCANLO_ENTRY int32_t OcrTrain(const char* samplesPath, const char* dataFile);
ASSCANLO_ENTRY void* OcrLoadData(const char* dataFile);
ASSCANLO_ENTRY void OcrUnloadData(void* data);

// 6. Analyses size bytes at image (flags ASSCANLO_INFO_*). Null for a null
// image, a size of 0 or above ASSCANLO_MAX_INPUT, unknown flag bits, an
// unknown format, an image over the caps (with flags: over its pixel
// allowance too), or one that does not decode.
ASSCANLO_ENTRY void* GetImageInfo(const void* image, uint32_t size, uint32_t flags);

// 7. The perceptual hash (never 0). -9 when the info was made without
// ASSCANLO_INFO_HASH.
ASSCANLO_ENTRY int32_t GetImageHash(void* info, uint64_t* hash);

// 8. The lower-case type name into text, whose capacity *length gives; on 0
// *length is the name's length (a terminating 0 follows when room is left).
// -7 when it does not fit, with *length set to the length needed.
ASSCANLO_ENTRY int32_t GetImageType(void* info, char* text, int32_t* length);

// 9. Width and height in pixels (each at least 1).
ASSCANLO_ENTRY int32_t GetImageSize(void* info, uint32_t* width, uint32_t* height);

// 10. The pixels are not kept: -8 (-1 for a null pointer).
ASSCANLO_ENTRY int32_t GetImagePixs(void* info, uint8_t* pixels, uint32_t* length);

// 11, 12. The descriptor's bytes into text (capacity *length, in/out as for
// GetImageType, no terminator) and, for the Ex form, its hash. -9 when the
// info was made without ASSCANLO_INFO_DESCRIPTOR.
ASSCANLO_ENTRY int32_t GetImageDesc(void* info, char* text, int32_t* length);
ASSCANLO_ENTRY int32_t GetImageDescEx(void* info, char* text, int32_t* length, uint64_t* descriptorHash);

// 13. Releases an info handle: 0, or -1 for a null pointer or one that is
// not a live info handle.
ASSCANLO_ENTRY int32_t DelImageInfo(void* info);

// 14, 15. OCR results as JSON: not supported (null; -8).
ASSCANLO_ENTRY char* GetImageInfoJSON(const void* image, uint32_t size, void* data);
ASSCANLO_ENTRY int32_t DelImageInfoJSON(char* result);

// 16. Distance between two version-1 descriptors: the sum of the absolute
// differences of their 128 luma-cell and histogram bytes (0 for the same
// picture, at most 32640). -1 for a null pointer, -9 when either is not a
// version-1 descriptor of its full size.
ASSCANLO_ENTRY int32_t DescriptorDif(const char* a, int32_t aLength, const char* b, int32_t bLength);

// Pointer types of the entries, for binding by name.
typedef const char* (*AsscanloText_fn)(void);
typedef int32_t (*OcrTrain_fn)(const char*, const char*);
typedef void* (*OcrLoadData_fn)(const char*);
typedef void (*OcrUnloadData_fn)(void*);
typedef void* (*GetImageInfo_fn)(const void*, uint32_t, uint32_t);
typedef int32_t (*GetImageHash_fn)(void*, uint64_t*);
typedef int32_t (*GetImageType_fn)(void*, char*, int32_t*);
typedef int32_t (*GetImageSize_fn)(void*, uint32_t*, uint32_t*);
typedef int32_t (*GetImagePixs_fn)(void*, uint8_t*, uint32_t*);
typedef int32_t (*GetImageDesc_fn)(void*, char*, int32_t*);
typedef int32_t (*GetImageDescEx_fn)(void*, char*, int32_t*, uint64_t*);
typedef int32_t (*DelImageInfo_fn)(void*);
typedef char* (*GetImageInfoJSON_fn)(const void*, uint32_t, void*);
typedef int32_t (*DelImageInfoJSON_fn)(char*);
typedef int32_t (*DescriptorDif_fn)(const char*, int32_t, const char*, int32_t);

#ifdef __cplusplus
}
#endif
