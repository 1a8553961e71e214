#include "jix/frame_debug.h"

#include <libyuv/convert_argb.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "jix/host_helpers.h"

namespace jix {

namespace {
constexpr std::size_t kMaxImages = 16;
constexpr std::time_t kMaxAgeSeconds = 172800;

// The whole name matches the pattern jix.img.* ('.' is any character but a line break).
bool isDebugImageName(const std::string& name) {
  if (name.size() < 7 || name.compare(0, 3, "jix") != 0 || name.compare(4, 3, "img") != 0) return false;
  return name.find('\n') == std::string::npos && name.find('\r') == std::string::npos;
}
}  // namespace

std::string getLogDir() {
  char buf[260];
  const DWORD n = GetTempPathA(sizeof(buf), buf);
  if (n == 0 || n >= sizeof(buf)) return {};
  std::string dir(buf, n);
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir + "jix_logs";
}

void invertFrame(const FrameFormat& f, uint8_t* data) {
  if (data == nullptr || f.width < 1 || f.height < 1 || f.type < 1 || f.type > 10) return;
  auto invertRows = [&](int32_t offset, int32_t stride, int32_t rows, int32_t rowBytes, int pixel,
                        int first, int count) {
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* row = data + offset + static_cast<std::ptrdiff_t>(y) * stride;
      for (int32_t x = 0; x + pixel <= rowBytes; x += pixel)
        for (int k = first; k < first + count; ++k) row[x + k] = static_cast<uint8_t>(255 - row[x + k]);
    }
  };
  switch (f.type) {
    case 1:
    case 2:
      invertRows(0, f.stride[0] ? f.stride[0] : f.width * 3, f.height, f.width * 3, 3, 0, 3);
      break;
    case 3:
    case 4:
      invertRows(0, f.stride[0] ? f.stride[0] : f.width * 4, f.height, f.width * 4, 4, 0, 3);
      break;
    case 5:
    case 6:
      invertRows(0, f.stride[0] ? f.stride[0] : f.width * 4, f.height, f.width * 4, 4, 1, 3);
      break;
    default: {
      invertRows(f.offset[0], f.stride[0], f.height, f.width, 1, 0, 1);
      const int32_t chromaBytes = (f.type == 7 || f.type == 8) ? (f.width + 1) / 2 : f.width;
      for (int p = 1; p < FrameFormat::planeCount(f.type); ++p)
        invertRows(f.offset[p], f.stride[p], (f.height + 1) / 2, chromaBytes, 1, 0, 1);
    }
  }
}

bool saveFrameImage(const FrameFormat& f, const uint8_t* data, const std::string& path) {
  enum class Kind { Png, Bmp, Jpeg } kind;
  if (endsWith(path, ".png")) kind = Kind::Png;
  else if (endsWith(path, ".bmp")) kind = Kind::Bmp;
  else if (endsWith(path, ".jpeg")) kind = Kind::Jpeg;
  else return false;
  if (data == nullptr || f.width < 1 || f.height < 1) return false;
  int channels;
  switch (f.type) {
    case 1: case 2: channels = 3; break;
    case 3: case 4: channels = 4; break;
    case 8: channels = 3; break;
    default: return false;
  }
  // A tightly packed R,G,B(,A) copy: what the encoders take.
  const int w = f.width, h = f.height;
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * channels);
  if (f.type == 8) {
    // libyuv's RAW is bytes R, G, B.
    libyuv::I420ToRAW(data + f.offset[0], f.stride[0], data + f.offset[1], f.stride[1],
                      data + f.offset[2], f.stride[2], px.data(), w * 3, w, h);
  } else {
    const int stride = f.stride[0] >= 1 ? f.stride[0] : w * channels;
    const bool swap = f.type == 2 || f.type == 4;  // B, G, R order
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = data + static_cast<std::ptrdiff_t>(y) * stride;
      uint8_t* d = px.data() + static_cast<std::size_t>(y) * w * channels;
      for (int x = 0; x < w; ++x) {
        d[x * channels] = s[x * channels + (swap ? 2 : 0)];
        d[x * channels + 1] = s[x * channels + 1];
        d[x * channels + 2] = s[x * channels + (swap ? 0 : 2)];
        if (channels == 4) d[x * channels + 3] = s[x * channels + 3];
      }
    }
  }
  switch (kind) {
    case Kind::Png: return stbi_write_png(path.c_str(), w, h, channels, px.data(), w * channels) != 0;
    case Kind::Bmp: return stbi_write_bmp(path.c_str(), w, h, channels, px.data()) != 0;
    default: return stbi_write_jpg(path.c_str(), w, h, channels, px.data(), 90) != 0;
  }
}

bool dumpFrameImage(const FrameFormat& f, const uint8_t* data, int32_t number) {
  const std::string dir = getLogDir();
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 && mkdir(dir.c_str(), 0700) != 0) return false;
  return saveFrameImage(f, data, dir + "/jix.img." + timestampText() + "." + std::to_string(number) + ".png");
}

std::vector<std::string> pruneDebugImages(const std::vector<std::string>& files, std::time_t now) {
  std::vector<std::pair<std::time_t, std::string>> aged;
  for (const auto& f : files) {
    struct stat st {};
    if (stat(f.c_str(), &st) == 0) aged.emplace_back(st.st_mtime, f);
  }
  std::sort(aged.begin(), aged.end());
  std::vector<std::string> deleted;
  std::size_t first = 0;
  while (first < aged.size()) {
    const std::size_t left = aged.size() - first;
    if (left <= kMaxImages && aged[first].first + kMaxAgeSeconds >= now) break;
    std::remove(aged[first].second.c_str());
    deleted.push_back(aged[first].second);
    ++first;
  }
  return deleted;
}

void cleanupDebugImages() {
  const std::string dir = getLogDir();
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_directory(ec)) continue;
    const std::string name = e.path().filename().string();
    if (isDebugImageName(name)) files.push_back(dir + "/" + name);
  }
  pruneDebugImages(files, std::time(nullptr));
}

}  // namespace jix
