// Pictures, folders and zip archives made by the tests themselves.
#pragma once

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <unzip.h>
#include <zip.h>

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
    std::string pattern = (fs::temp_directory_path() / "quira-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(sys());
    fs::create_directories(kept());
    ::setenv("TMPDIR", sys().c_str(), 1);
  }
  ~Scratch() {
    if (hadTmp_) ::setenv("TMPDIR", saved_.c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  fs::path sys() const { return root_ / "sys"; }
  fs::path kept() const { return root_ / "quira-out"; }

private:
  fs::path root_;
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
