#include "quira/QuiraImageCodec.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>

#include <jpeglib.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quira/QuiraCacheFiles.h"
#include "quira/QuiraExifInfo.h"

namespace quira {

namespace {

using Bytes = std::vector<std::uint8_t>;

bool readWholeFile(const std::string& path, Bytes& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<std::size_t>(size));
    ok = out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

int orientationOf(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length > 0xFFFFFFFFu) return 0;
  QuiraExifInfo exif;
  exif.parseFromJpeg(bytes, static_cast<std::uint32_t>(length));
  return exif.orientation;
}

// Turns, then mirrors when the orientation is one of the mirrored four.
void applyOrientation(std::uint8_t** pixels, int* width, int* height, int orientation) {
  bool flip = false;
  const int angle = orientationToRotation(orientation, &flip);
  rotateImage(pixels, width, height, angle);
  if (!flip || !*pixels) return;
  const std::size_t stride = static_cast<std::size_t>(*width) * 4;
  std::vector<std::uint8_t> row(stride);
  for (int top = 0, bottom = *height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = *pixels + stride * top;
    std::uint8_t* b = *pixels + stride * bottom;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
}

void appendBytes(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// A short write is a failure and leaves no partial file behind.
bool writeFileBytes(const std::string& path, const Bytes& bytes) {
  return writeFileAtomically(path, bytes.data(), bytes.size());
}

// The flip setting is process-wide: our writers on other threads must not change it mid-encode.
bool encode(Bytes& out, int width, int height, int channels, const std::uint8_t* pixels, int stride, int type,
            bool flip) {
  static std::mutex encodeMutex;
  std::lock_guard<std::mutex> lock(encodeMutex);
  stbi_flip_vertically_on_write(flip ? 1 : 0);
  switch (type) {
    case kImagePng:
      return stbi_write_png_to_func(&appendBytes, &out, width, height, channels, pixels, stride) != 0;
    case kImageJpeg:
      return stbi_write_jpg_to_func(&appendBytes, &out, width, height, channels, pixels, 80) != 0;
    case kImageBmp:
      return stbi_write_bmp_to_func(&appendBytes, &out, width, height, channels, pixels) != 0;
    default:
      return false;
  }
}

int channelsOfFormat(int format) { return format == 3 ? 3 : format == 1 ? 1 : 4; }

// Whatever the general decoder would read as a JPEG goes to libjpeg: it takes any run of 0xFF
// before the start-of-image code, and anything after it. libjpeg refuses what it does not take.
bool isJpeg(const std::uint8_t* bytes, std::size_t length) {
  if (length < 2 || bytes[0] != 0xFF) return false;
  std::size_t pos = 1;
  while (pos < length && bytes[pos] == 0xFF) ++pos;
  return pos < length && bytes[pos] == 0xD8;
}

thread_local std::function<bool()> t_decodeStop;

bool stopRequested() { return t_decodeStop && t_decodeStop(); }

// Records the size a header claims; false (with the reason) when it is no picture or above the budget.
bool claimedSizeFits(std::int64_t width, std::int64_t height, ImageDecodeStatus& status) {
  status.width = width;
  status.height = height;
  if (width <= 0 || height <= 0) {
    status.error = ImageDecodeError::kUnreadable;
    return false;
  }
  if (width > (1 << 24) || height > (1 << 24) || width * height > kMaxPicturePixels) {
    status.error = ImageDecodeError::kTooLarge;
    return false;
  }
  return true;
}

// What libjpeg may allocate for one picture at the budget: a progressive picture keeps every
// coefficient (2 bytes a sample) of up to four full-size components until its last scan, plus
// tables and row buffers. Above it libjpeg would need a backing store, which it does not have, and
// fails instead.
constexpr long kMaxJpegWorkingBytes = static_cast<long>(kMaxPicturePixels * 4 * 2 + (64 << 20));

struct JpegContext {
  jpeg_error_mgr error;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  ImageDecodeStatus* status;
};

JpegContext& contextOf(j_common_ptr info) { return *static_cast<JpegContext*>(info->client_data); }

void jpegFail(j_common_ptr info) { std::longjmp(contextOf(info).jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// Called between rows and scans: a crafted progressive picture can hold thousands of scans, each a
// pass over the whole picture, and the thread's owner may want it to end.
void jpegProgress(j_common_ptr info) {
  JpegContext& context = contextOf(info);
  const int scans = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
  if (scans > kMaxJpegScans) {
    context.status->error = ImageDecodeError::kTooLarge;
    context.status->scans = scans;
    std::longjmp(context.jump, 1);
  }
  if (stopRequested()) {
    context.status->error = ImageDecodeError::kStopped;
    std::longjmp(context.jump, 1);
  }
}

// JPEGs come from outside (downloads, shared files): they are decoded by libjpeg, which reports a
// broken stream as an error, where the general decoder stops the process on some of them. Four
// pixel bytes per pixel, malloc'd like the general decoder's; *channels is the stream's own count.
// The size is checked after the header and before the decoder allocates for the picture (a
// progressive one allocates all its coefficients when the decompression starts).
std::uint8_t* decodeJpeg(const std::uint8_t* bytes, std::size_t length, int* width, int* height, int* channels,
                         ImageDecodeStatus& status) {
  jpeg_decompress_struct info{};
  JpegContext context{};
  context.status = &status;
  info.err = jpeg_std_error(&context.error);
  context.error.error_exit = &jpegFail;
  context.error.emit_message = &jpegQuiet;
  context.progress.progress_monitor = &jpegProgress;
  info.client_data = &context;
  std::uint8_t* volatile pixels = nullptr;
  if (setjmp(context.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    if (status.error == ImageDecodeError::kNone) status.error = ImageDecodeError::kUnreadable;
    return nullptr;
  }
  jpeg_create_decompress(&info);
  info.progress = &context.progress;
  info.mem->max_memory_to_use = kMaxJpegWorkingBytes;
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
  jpeg_read_header(&info, TRUE);
  if (!claimedSizeFits(info.image_width, info.image_height, status)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  if (info.num_components != 1 && info.num_components != 3 && info.num_components != 4) {
    status.error = ImageDecodeError::kUnreadable;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  const std::size_t w = info.output_width, h = info.output_height;
  const std::size_t stride = w * 4;
  if (w != info.image_width || h != info.image_height) {
    status.error = ImageDecodeError::kUnreadable;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  pixels = static_cast<std::uint8_t*>(std::malloc(stride * h));
  if (!pixels) {
    status.error = ImageDecodeError::kUnreadable;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (cmyk) {
    // Adobe's inverted CMYK, as the usual writers store it: each colour scaled by the black.
    for (std::size_t i = 0; i < stride * h; i += 4) {
      std::uint8_t* p = pixels + i;
      const unsigned k = p[3];
      p[0] = static_cast<std::uint8_t>(p[0] * k / 255);
      p[1] = static_cast<std::uint8_t>(p[1] * k / 255);
      p[2] = static_cast<std::uint8_t>(p[2] * k / 255);
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *channels = info.num_components >= 3 ? 3 : 1;
  jpeg_destroy_decompress(&info);
  return pixels;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t littleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// What the general decoder is given for a picture, after the checks below: the bytes as they came,
// or a copy whose palette has all the entries its indexes can name.
struct Prepared {
  const std::uint8_t* bytes;
  std::size_t length;
  Bytes copy;
};

// Bytes of a PNG's filtered rows over every interlace pass; 0 for a header the decoder refuses.
std::uint64_t pngRawSize(const std::uint8_t* ihdr) {
  const std::uint64_t w = bigEndian32(ihdr), h = bigEndian32(ihdr + 4);
  const int depth = ihdr[8], colour = ihdr[9], interlace = ihdr[12];
  const int samples = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
  if (samples == 0 || depth == 0 || depth > 16 || w == 0 || h == 0) return 0;
  const std::uint64_t bits = static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(depth);
  auto rows = [bits](std::uint64_t pw, std::uint64_t ph) { return pw && ph ? ph * (1 + (pw * bits + 7) / 8) : 0; };
  if (interlace == 0) return rows(w, h);
  // Adam7: each pass's first column and row and its steps.
  static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const auto& p : kPass) {
    const std::uint64_t pw = w > static_cast<std::uint64_t>(p[0]) ? (w - p[0] + p[2] - 1) / p[2] : 0;
    const std::uint64_t ph = h > static_cast<std::uint64_t>(p[1]) ? (h - p[1] + p[3] - 1) / p[3] : 0;
    total += rows(pw, ph);
  }
  return total;
}

// A PNG's image data may inflate to far more than its rows, and the general decoder keeps all of
// it: the data is inflated here first, into a small buffer, and a stream longer than the rows is
// refused. A paletted PNG's palette is padded to 256 black entries, so that an index past the
// file's entries names black instead of whatever the decoder's stack held.
bool preparePng(const std::uint8_t* bytes, std::size_t length, Prepared& out) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (length < 8 || std::memcmp(bytes, kSignature, 8) != 0) return true;
  const std::uint8_t* ihdr = nullptr;
  bool headerless = false;  // CgBI files carry raw deflate data
  bool padPalette = false;
  std::vector<std::pair<std::size_t, std::size_t>> data;  // IDAT chunks: offset and length
  std::size_t pos = 8;
  while (pos + 8 <= length) {
    const std::uint32_t n = bigEndian32(bytes + pos);
    const std::uint8_t* type = bytes + pos + 4;
    // A chunk that claims more bytes than the file holds is refused: the decoder makes room for
    // all it claims before it finds the file cut short (a few bytes that claim a gigabyte).
    if (n > length - pos - 8) return false;
    if (std::memcmp(type, "IHDR", 4) == 0 && n >= 13 && !ihdr) ihdr = bytes + pos + 8;
    if (std::memcmp(type, "CgBI", 4) == 0) headerless = true;
    if (std::memcmp(type, "PLTE", 4) == 0 && n < 768 && n % 3 == 0 && n > 0) padPalette = true;
    if (std::memcmp(type, "IDAT", 4) == 0) data.emplace_back(pos + 8, n);
    if (std::memcmp(type, "IEND", 4) == 0) break;
    pos += 12 + static_cast<std::size_t>(n);
  }
  if (!ihdr) return true;
  const std::uint64_t raw = pngRawSize(ihdr);
  if (raw == 0) return true;
  z_stream z{};
  if (inflateInit2(&z, headerless ? -15 : 15) != Z_OK) return false;
  std::vector<std::uint8_t> sink(1 << 16);
  std::uint64_t inflated = 0;
  int result = Z_OK;
  for (std::size_t i = 0; i < data.size() && result == Z_OK; ++i) {
    z.next_in = const_cast<Bytef*>(bytes + data[i].first);
    z.avail_in = static_cast<uInt>(data[i].second);
    do {
      z.next_out = sink.data();
      z.avail_out = static_cast<uInt>(sink.size());
      result = inflate(&z, Z_NO_FLUSH);
      inflated += sink.size() - z.avail_out;
      if (inflated > raw) break;
    } while (result == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    if (result == Z_BUF_ERROR) result = Z_OK;  // this chunk is used up: on to the next
    if (inflated > raw) break;
  }
  inflateEnd(&z);
  if (inflated > raw) return false;
  if (!padPalette || ihdr[9] != 3) return true;
  out.copy.reserve(length + 768);
  out.copy.assign(bytes, bytes + 8);
  for (pos = 8; pos + 12 <= length;) {
    const std::uint32_t n = bigEndian32(bytes + pos);
    if (n > length - pos - 12) break;
    const std::size_t next = pos + 12 + static_cast<std::size_t>(n);
    if (std::memcmp(bytes + pos + 4, "PLTE", 4) != 0 || n >= 768 || n % 3 != 0 || n == 0) {
      out.copy.insert(out.copy.end(), bytes + pos, bytes + next);
    } else {
      const std::size_t at = out.copy.size();
      out.copy.insert(out.copy.end(), {0, 0, 0x03, 0x00});  // 768
      out.copy.insert(out.copy.end(), bytes + pos + 4, bytes + pos + 8 + n);
      out.copy.resize(at + 8 + 768, 0);
      const uLong crc = crc32(0, out.copy.data() + at + 4, 4 + 768);
      for (int b = 3; b >= 0; --b) out.copy.push_back(static_cast<std::uint8_t>(crc >> (8 * b)));
    }
    pos = next;
  }
  out.copy.insert(out.copy.end(), bytes + std::min(pos, length), bytes + length);
  out.bytes = out.copy.data();
  out.length = out.copy.size();
  return true;
}

// A BMP of 1, 4 or 8 bits a pixel whose palette holds fewer entries than its indexes can name gets
// black entries up to that number, where the general decoder would read its own stack. The
// decoder counts the entries from the pixel data's offset, so the offset moves by what is added.
void prepareBmp(const std::uint8_t* bytes, std::size_t length, Prepared& out) {
  if (length < 30 || bytes[0] != 'B' || bytes[1] != 'M') return;
  const std::uint32_t offset = littleEndian32(bytes + 10), hsz = littleEndian32(bytes + 14);
  const unsigned bpp = hsz == 12 ? (bytes[24] | (bytes[25] << 8)) : (bytes[28] | (bytes[29] << 8));
  if (bpp != 1 && bpp != 4 && bpp != 8) return;
  // The decoder's own count: entries of 3 bytes after a 12-byte header, else of 4.
  const std::int64_t start = hsz == 12 ? 14 + 24 : 14 + static_cast<std::int64_t>(hsz);
  const std::int64_t entry = hsz == 12 ? 3 : 4;
  const std::int64_t entries = (static_cast<std::int64_t>(offset) - start) / entry;
  const std::int64_t wanted = std::int64_t{1} << bpp;
  if (entries <= 0 || entries >= wanted || offset > length) return;  // no palette: the decoder refuses it
  const std::int64_t added = start + wanted * entry - static_cast<std::int64_t>(offset);
  if (added <= 0) return;
  out.copy.assign(bytes, bytes + offset);
  out.copy.resize(out.copy.size() + static_cast<std::size_t>(added), 0);
  out.copy.insert(out.copy.end(), bytes + offset, bytes + length);
  const std::uint32_t moved = offset + static_cast<std::uint32_t>(added);
  for (int b = 0; b < 4; ++b) out.copy[10 + b] = static_cast<std::uint8_t>(moved >> (8 * b));
  out.bytes = out.copy.data();
  out.length = out.copy.size();
}

// The general decoder allocates for the size its header claims as soon as it has read it: that
// header is read on its own first.
std::uint8_t* decodeOther(const std::uint8_t* bytes, std::size_t length, int* width, int* height, int* channels,
                          ImageDecodeStatus& status) {
  int w = 0, h = 0, c = 0;
  if (!stbi_info_from_memory(bytes, static_cast<int>(length), &w, &h, &c)) {
    status.error = ImageDecodeError::kUnreadable;
    return nullptr;
  }
  if (!claimedSizeFits(w, h, status)) return nullptr;
  Prepared prepared{bytes, length, {}};
  if (!preparePng(bytes, length, prepared)) {
    status.error = ImageDecodeError::kUnreadable;
    return nullptr;
  }
  prepareBmp(bytes, length, prepared);
  if (prepared.length > 0x7FFFFFFFu) {
    status.error = ImageDecodeError::kUnreadable;
    return nullptr;
  }
  std::uint8_t* pixels =
      stbi_load_from_memory(prepared.bytes, static_cast<int>(prepared.length), width, height, channels, 4);
  if (!pixels) status.error = ImageDecodeError::kUnreadable;
  return pixels;
}

std::uint8_t* decodeImage(const std::uint8_t* bytes, std::size_t length, int* width, int* height, int* channels,
                          ImageDecodeStatus& status) {
  if (stopRequested()) {
    status.error = ImageDecodeError::kStopped;
    return nullptr;
  }
  if (isJpeg(bytes, length)) return decodeJpeg(bytes, length, width, height, channels, status);
  return decodeOther(bytes, length, width, height, channels, status);
}

// The JPEG decoder trusts a scan to name only Huffman tables that a DHT segment defined before it; an
// undefined one is read from uninitialised memory and can trip an assertion inside the library. Walk the
// markers first and refuse such a scan. Anything else is left to the decoder, which rejects it itself.
bool jpegScansUseDefinedTables(const std::uint8_t* bytes, std::size_t length) {
  if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return true;  // not a JPEG
  bool defined[2][4] = {};  // [class: 0 DC, 1 AC][table id]
  bool progressive = false;
  std::size_t pos = 2;
  while (pos + 1 < length) {
    if (bytes[pos] != 0xFF) return true;  // broken layout: the decoder fails on it
    while (pos < length && bytes[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= length) return true;
    const std::uint8_t marker = bytes[pos++];
    if (marker == 0xD9) return true;                          // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (pos + 2 > length) return true;
    const std::size_t segment = (std::size_t{bytes[pos]} << 8) | bytes[pos + 1];
    if (segment < 2 || pos + segment > length) return true;
    const std::uint8_t* body = bytes + pos + 2;
    const std::size_t bodyLength = segment - 2;
    if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) progressive = true;
    if (marker == 0xC4) {
      std::size_t at = 0;
      while (at + 17 <= bodyLength) {
        const int tableClass = body[at] >> 4, id = body[at] & 0x0F;
        std::size_t count = 0;
        for (int i = 1; i <= 16; ++i) count += body[at + i];
        if (tableClass > 1 || id > 3) return true;
        defined[tableClass][id] = true;
        at += 17 + count;
      }
    } else if (marker == 0xDA) {
      if (bodyLength < 1) return true;
      const std::size_t components = body[0];
      if (bodyLength < 1 + 2 * components + 3) return true;
      const std::uint8_t spectralStart = body[1 + 2 * components];
      const std::uint8_t successiveHigh = body[3 + 2 * components] >> 4;
      const bool needsDc = !progressive || (spectralStart == 0 && successiveHigh == 0);
      const bool needsAc = !progressive || spectralStart != 0;
      for (std::size_t i = 0; i < components; ++i) {
        const int dc = body[2 + 2 * i] >> 4, ac = body[2 + 2 * i] & 0x0F;
        if (dc > 3 || ac > 3) return true;
        if ((needsDc && !defined[0][dc]) || (needsAc && !defined[1][ac])) return false;
      }
      // Skip the entropy-coded data up to the next marker that is not a stuffed byte or a restart.
      pos += segment;
      while (pos + 1 < length &&
             !(bytes[pos] == 0xFF && bytes[pos + 1] != 0x00 && !(bytes[pos + 1] >= 0xD0 && bytes[pos + 1] <= 0xD7)))
        ++pos;
      continue;
    }
    pos += segment;
  }
  return true;
}

}  // namespace

namespace {

// Decodes whole bytes (at most 2 GiB) and turns the picture upright.
std::uint8_t* decodeUpright(const std::uint8_t* bytes, std::size_t length, int* width, int* height, int* channels,
                            ImageDecodeStatus* status) {
  ImageDecodeStatus local;
  ImageDecodeStatus& s = status ? *status : local;
  s = ImageDecodeStatus{};
  if (!bytes || length == 0 || length > 0x7FFFFFFFu || !jpegScansUseDefinedTables(bytes, length)) {
    s.error = ImageDecodeError::kUnreadable;
    return nullptr;
  }
  int w = 0, h = 0, c = 0;
  std::uint8_t* pixels = decodeImage(bytes, length, &w, &h, &c, s);
  if (!pixels) return nullptr;
  applyOrientation(&pixels, &w, &h, orientationOf(bytes, length));
  if (width) *width = w;
  if (height) *height = h;
  if (channels) *channels = c;
  return pixels;
}

}  // namespace

std::string describeImageDecodeStatus(const ImageDecodeStatus& status) {
  switch (status.error) {
    case ImageDecodeError::kNone:
      return "decoded";
    case ImageDecodeError::kUnreadable:
      return "unreadable";
    case ImageDecodeError::kTooLarge:
      if (status.scans > 0) return "too large: more than " + std::to_string(kMaxJpegScans) + " scans";
      return "too large: " + std::to_string(status.width) + " x " + std::to_string(status.height) +
             " pixels, above " + std::to_string(kMaxPicturePixels);
    case ImageDecodeError::kStopped:
      return "stopped";
  }
  return "unreadable";
}

void setImageDecodeStop(std::function<bool()> stop) { t_decodeStop = std::move(stop); }

std::uint8_t* loadImageFromFile(const std::string& path, int* width, int* height, int* channels,
                                ImageDecodeStatus* status) {
  stbi_convert_iphone_png_to_rgb(1);
  stbi_set_unpremultiply_on_load(1);
  Bytes file;
  if (!readWholeFile(path, file)) {
    if (status) *status = ImageDecodeStatus{ImageDecodeError::kUnreadable};
    return nullptr;
  }
  return decodeUpright(file.data(), file.size(), width, height, channels, status);
}

std::uint8_t* LoadImageFromMemoryRotated(const std::uint8_t* bytes, int length, int* width, int* height,
                                         int* channels, ImageDecodeStatus* status) {
  return decodeUpright(bytes, length > 0 ? static_cast<std::size_t>(length) : 0, width, height, channels, status);
}

void rotateImage(std::uint8_t** pixels, int* width, int* height, int angle) {
  if (angle == 0 || !pixels || !*pixels) return;
  const int w = *width, h = *height;
  auto* out = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w) * h * 4));
  if (!out) return;
  const bool quarter = angle == 90 || angle == 270;
  const int dstStride = quarter ? h * 4 : w * 4;
  // Our angles are counter-clockwise; libyuv's modes are clockwise.
  libyuv::RotationMode mode = libyuv::kRotate0;
  if (angle == 90) mode = libyuv::kRotate270;
  else if (angle == 270) mode = libyuv::kRotate90;
  else if (angle == 180) mode = libyuv::kRotate180;
  libyuv::ARGBRotate(*pixels, w * 4, out, dstStride, w, h, mode);
  std::free(*pixels);
  *pixels = out;
  if (quarter) {
    *width = h;
    *height = w;
  }
}

int writeImage(const std::string& path, int width, int height, int channels, const std::uint8_t* pixels, int stride,
               int type, bool flip) {
  if (!pixels || width <= 0 || height <= 0) return 0;
  Bytes encoded;
  if (!encode(encoded, width, height, channels, pixels, stride, type, flip)) return 0;
  return writeFileBytes(path, encoded) ? 1 : 0;
}

int mergeImageFiles(const char* background, const char* overlay, const char* output, bool keepWhole) {
  if (!background || !overlay || !output) return -4;
  int w = 0, h = 0, bc = 0, W = 0, H = 0, oc = 0;
  std::uint8_t* bg = loadImageFromFile(background, &w, &h, &bc);
  std::uint8_t* ov = loadImageFromFile(overlay, &W, &H, &oc);
  if (!bg || !ov) {
    // Nothing is written: the output may be one of the inputs.
    const int result = (!bg && !ov) ? -5 : -2;
    freeImageData(&bg);
    freeImageData(&ov);
    return result;
  }
  if (w != W || h != H) {
    const long long lw = w, lh = h, LW = W, LH = H;
    if (!keepWhole && LH * lw != LW * lh) {
      int cw = W, ch = H, x = 0, y = 0;
      if (LH * lw > LW * lh) {
        ch = static_cast<int>(LW * lh / lw);
        y = (H - ch) / 2;
      } else {
        cw = static_cast<int>(LH * lw / lh);
        x = (W - cw) / 2;
      }
      auto* cropped = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(cw) * ch * 4));
      if (!cropped) {
        freeImageData(&bg);
        freeImageData(&ov);
        return -3;
      }
      cropImage(ov, W, H, W * 4, cropped, x, y, cw, ch);
      freeImageData(&ov);
      ov = cropped;
      W = cw;
      H = ch;
    }
    auto* scaled = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(W) * H * 4));
    if (!scaled || !stbir_resize_uint8(bg, w, h, w * 4, scaled, W, H, W * 4, 4)) {
      std::free(scaled);
      freeImageData(&bg);
      freeImageData(&ov);
      return -3;
    }
    freeImageData(&bg);
    bg = scaled;
  }
  auto* result = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(W) * H * 4));
  if (!result) {
    freeImageData(&bg);
    freeImageData(&ov);
    return -3;
  }
  // The blend expects a premultiplied upper image; decoded pixels carry straight alpha.
  libyuv::ARGBAttenuate(ov, W * 4, ov, W * 4, W, H);
  libyuv::ARGBBlend(ov, W * 4, bg, W * 4, result, W * 4, W, H);
  freeImageData(&bg);
  freeImageData(&ov);
  const int written = writeImage(output, W, H, 4, result, W * 4, kImagePng, false);
  std::free(result);
  return written ? 0 : -3;
}

int flipImageVertically(const std::uint8_t* src, int width, int height, int srcStride, std::uint8_t* dst,
                        int dstStride) {
  if (!src || !dst || width <= 0 || height == 0) return -1;
  libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, -height, libyuv::kRotate0);
  return 0;
}

void freeImageData(std::uint8_t** pixels) {
  if (pixels) std::free(*pixels);
}

std::uint8_t* loadImageInfo(const std::string& path, QuiraImageInfo* info) {
  int w = 0, h = 0, c = 0;
  std::uint8_t* pixels = loadImageFromFile(path, &w, &h, &c);
  if (pixels && info) *info = QuiraImageInfo{4, w, h, w * 4};
  return pixels;
}

int resizeImage(const std::uint8_t* src, const QuiraImageInfo& srcInfo, std::uint8_t** dst,
                const QuiraImageInfo& dstInfo, int channels) {
  if (!src || !dst || !*dst) return -2;
  return stbir_resize_uint8(src, srcInfo.width, srcInfo.height, srcInfo.stride, *dst, dstInfo.width,
                            dstInfo.height, dstInfo.stride, channels)
             ? 0
             : -2;
}

int writeImageWithInfo(const std::string& path, const QuiraImageInfo& info, const std::uint8_t* pixels, int type,
                       bool flip) {
  return writeImage(path, info.width, info.height, channelsOfFormat(info.format), pixels, info.stride, type, flip)
             ? 0
             : -2;
}

int cropImage(const std::uint8_t* src, int width, int /*height*/, int stride, std::uint8_t* dst, int x, int y,
              int cropWidth, int cropHeight) {
  if (!src || !dst || width <= 0) return 0;
  const int bpp = stride / width;
  const std::size_t rowBytes = static_cast<std::size_t>(cropWidth) * bpp;
  for (int r = 0; r < cropHeight; ++r) {
    std::memcpy(dst + rowBytes * r, src + static_cast<std::size_t>(stride) * (y + r) + static_cast<std::size_t>(x) * bpp,
                rowBytes);
  }
  return 0;
}

int orientationToRotation(int orientation, bool* flip) {
  static const struct {
    bool flip;
    int angle;
  } kTable[9] = {{false, 0}, {false, 0}, {true, 180}, {false, 180}, {true, 0},
                 {true, 90}, {false, 270}, {true, 270}, {false, 90}};
  const bool known = orientation >= 1 && orientation <= 8;
  if (flip) *flip = known && kTable[orientation].flip;
  return known ? kTable[orientation].angle : 0;
}

int getExifOrientationFromFile(const std::string& path) {
  Bytes file;
  return readWholeFile(path, file) ? orientationOf(file.data(), file.size()) : 0;
}

int getExifOrientationFromMemory(const std::uint8_t* bytes, int length) {
  return length > 0 ? orientationOf(bytes, static_cast<std::size_t>(length)) : 0;
}

}  // namespace quira
