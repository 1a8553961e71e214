// Pictures, folders and zip archives made by the tests themselves.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>  // after the two above, which it needs
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"

namespace quira::test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

struct Rgba {
  std::uint8_t r, g, b, a;
};

inline Bytes pixelsOf(int w, int h, const std::function<Rgba(int, int)>& at) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = at(x, y);
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  return px;
}

inline void appendTo(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// Quality above 90 keeps full colour resolution, so single pixels keep their colour.
inline Bytes encodeJpeg(int w, int h, const Bytes& rgba, int quality = 100) {
  Bytes out;
  stbi_write_jpg_to_func(&appendTo, &out, w, h, 4, rgba.data(), quality);
  return out;
}

inline Bytes encodePng(int w, int h, int channels, const Bytes& px) {
  Bytes out;
  stbi_write_png_to_func(&appendTo, &out, w, h, channels, px.data(), w * channels);
  return out;
}

// libjpeg's standard progressive sequence (ten scans for colour, six for grey); quality 90.
inline Bytes encodeProgressiveJpeg(int w, int h, const Bytes& rgba, bool grey = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  if (grey) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(&rgba[static_cast<std::size_t>(info.next_scanline) * w * 4]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&info);
  return bytes;
}

// ---- headers that claim another size than their data holds, as a peer can send them ----

// The frame header (baseline or progressive) given another height and width.
inline Bytes jpegClaiming(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t pos = 2; pos + 9 <= jpeg.size();) {
    const std::uint8_t marker = jpeg[pos + 1];
    if (marker >= 0xC0 && marker <= 0xC2) {
      jpeg[pos + 5] = height >> 8;
      jpeg[pos + 6] = height & 0xFF;
      jpeg[pos + 7] = width >> 8;
      jpeg[pos + 8] = width & 0xFF;
      break;
    }
    pos += 2 + ((std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3]);
  }
  return jpeg;
}

// The picture's first scan (its header and data up to the next marker) repeated `extra` times after
// itself: each repeat is one more pass over the whole picture for the decoder.
inline Bytes withRepeatedFirstScan(const Bytes& jpeg, int extra) {
  std::size_t sos = 2;
  while (sos + 4 <= jpeg.size() && jpeg[sos + 1] != 0xDA) sos += 2 + ((std::size_t{jpeg[sos + 2]} << 8) | jpeg[sos + 3]);
  if (sos + 4 > jpeg.size()) return jpeg;
  std::size_t end = sos + 2 + ((std::size_t{jpeg[sos + 2]} << 8) | jpeg[sos + 3]);
  while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0x00)) ++end;
  const auto at = [&](std::size_t i) { return jpeg.begin() + static_cast<std::ptrdiff_t>(i); };
  Bytes out(jpeg.begin(), at(end));
  for (int i = 0; i < extra; ++i) out.insert(out.end(), at(sos), at(end));
  out.insert(out.end(), at(end), jpeg.end());
  return out;
}

inline void putBigEndian32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline void appendPngChunk(Bytes& png, const char* type, const Bytes& data) {
  Bytes chunk(4);
  putBigEndian32(chunk, 0, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  chunk.resize(chunk.size() + 4);
  putBigEndian32(chunk, chunk.size() - 4, static_cast<std::uint32_t>(crc));
  png.insert(png.end(), chunk.begin(), chunk.end());
}

// An 8-bit grey PNG whose rows are `rows` (each led by its filter byte), stored whole when it holds
// width x height, or short of it.
inline Bytes greyPng(std::uint32_t width, std::uint32_t height, const Bytes& rows) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header(13, 0);
  putBigEndian32(header, 0, width);
  putBigEndian32(header, 4, height);
  header[8] = 8;  // bit depth; colour type 0 (grey)
  appendPngChunk(png, "IHDR", header);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
  packed.resize(size);
  appendPngChunk(png, "IDAT", packed);
  appendPngChunk(png, "IEND", {});
  return png;
}

// A grey PNG of one row of one pixel under a header that claims width x height.
inline Bytes pngClaiming(std::uint32_t width, std::uint32_t height) { return greyPng(width, height, {0, 0x80}); }

// A GIF of one pixel on a logical screen of width x height.
inline Bytes gifClaiming(std::uint16_t width, std::uint16_t height) {
  return {'G', 'I', 'F', '8', '9', 'a',
          static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8),
          0x80, 0, 0,                               // global colour table of two entries
          0, 0, 0, 0xFF, 0xFF, 0xFF,                // black, white
          0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,          // an image of 1 x 1 at the origin
          2, 2, 0x44, 0x01, 0,                      // its LZW data
          0x3B};
}

// A 24-bit BMP of 2 x 2 pixels whose header claims width x height.
inline Bytes bmpClaiming(std::int32_t width, std::int32_t height) {
  Bytes bmp;
  stbi_write_bmp_to_func(&appendTo, &bmp, 2, 2, 3, Bytes(12, 0x80).data());
  for (int i = 0; i < 4; ++i) {
    bmp[18 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * i));
    bmp[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
  }
  return bmp;
}

// An APP1 EXIF block with one Orientation entry, spliced right after the start marker.
inline Bytes withOrientation(const Bytes& jpeg, int orientation, bool littleEndian = false) {
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  auto p16 = [&](std::uint16_t v) {
    if (littleEndian) {
      exif.push_back(v & 0xFF);
      exif.push_back(v >> 8);
    } else {
      exif.push_back(v >> 8);
      exif.push_back(v & 0xFF);
    }
  };
  auto p32 = [&](std::uint32_t v) {
    if (littleEndian) {
      p16(v & 0xFFFF);
      p16(v >> 16);
    } else {
      p16(v >> 16);
      p16(v & 0xFFFF);
    }
  };
  exif.push_back(littleEndian ? 'I' : 'M');
  exif.push_back(littleEndian ? 'I' : 'M');
  p16(42);
  p32(8);
  p16(1);
  p16(274);
  p16(3);
  p32(1);
  p16(static_cast<std::uint16_t>(orientation));
  p16(0);
  p32(0);
  const std::size_t len = exif.size() + 2;
  // Reserved whole first: g++ 12 at -O2 takes the growth of a six-byte vector for a read past it.
  Bytes out;
  out.reserve(4 + len + jpeg.size());
  for (std::uint8_t b : {jpeg[0], jpeg[1], std::uint8_t{0xFF}, std::uint8_t{0xE1}, static_cast<std::uint8_t>(len >> 8),
                         static_cast<std::uint8_t>(len & 0xFF)})
    out.push_back(b);
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

inline void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decoded file as it is on disk (no orientation applied): RGBA pixels, size.
struct Decoded {
  int w = 0, h = 0;
  Bytes px;
  Rgba at(int x, int y) const {
    const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};
inline Decoded decodeFile(const fs::path& path) {
  Decoded d;
  int c = 0;
  stbi_uc* p = stbi_load(path.string().c_str(), &d.w, &d.h, &c, 4);
  if (p) {
    d.px.assign(p, p + static_cast<std::size_t>(d.w) * d.h * 4);
    stbi_image_free(p);
  }
  return d;
}

// A fresh folder under the real temp folder, removed at the end. While it lives, the system temp
// folder that the engine sees is its "sys" sub-folder, so "kept" siblings lie outside it.
class Scratch {
public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    saved_ = base ? base : "";
    hadTmp_ = base != nullptr;
    fs::create_directories(sys());
    fs::create_directories(kept());
    ::setenv("TMPDIR", sys().c_str(), 1);
  }
  ~Scratch() {
    if (hadTmp_) ::setenv("TMPDIR", saved_.c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;  // a test may have taken the rights its removal needs
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::path root() const { return root_; }
  fs::path sys() const { return root_ / "sys"; }
  fs::path kept() const { return root_ / "quira-out"; }

private:
  qev::testsupport::TempFolder folder_{"quira-test-"};
  fs::path root_ = folder_.path();
  std::string saved_;
  bool hadTmp_ = false;
};

// Builds a zip archive: (name, content) pairs; a name ending in "@link" is stored as a symbolic
// link (without the suffix) pointing at the content.
inline void makeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  for (auto [name, content] : entries) {
    zip_fileinfo info{};
    const std::string suffix = "@link";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name.resize(name.size() - suffix.size());
      info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
    }
    zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0, -MAX_WBITS,
                            DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20 /* made on unix */, 0, 0);
    zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

// The hosts' extraction as the tests stand it in: every entry joined under the destination,
// refusing absolute names, ".." components and links; the working folder is never changed.
inline bool unzipSafely(const std::string& zipPath, const std::string& destination) {
  unzFile uf = unzOpen64(zipPath.c_str());
  if (!uf) return false;
  bool ok = true;
  const fs::path dest = fs::path(destination);
  for (int r = unzGoToFirstFile(uf); r == UNZ_OK; r = unzGoToNextFile(uf)) {
    char name[1024] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    const fs::path rel = fs::path(name).lexically_normal();
    bool bad = rel.empty() || rel.is_absolute() || std::string(name).find('\\') != std::string::npos;
    for (const auto& part : rel) bad = bad || part == "..";
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    bad = bad || ((info.version >> 8) == 3 && S_ISLNK(mode));
    if (bad) {
      ok = false;
      continue;
    }
    const fs::path out = dest / rel;
    if (std::string(name).back() == '/') {
      fs::create_directories(out);
      continue;
    }
    fs::create_directories(out.parent_path());
    if (unzOpenCurrentFile(uf) != UNZ_OK) {
      ok = false;
      continue;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    char buf[4096];
    for (int n; (n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0;) file.write(buf, n);
    unzCloseCurrentFile(uf);
  }
  unzClose(uf);
  return ok;
}

}  // namespace quira::test
