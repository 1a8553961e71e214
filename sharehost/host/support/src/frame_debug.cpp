#include "jix/frame_debug.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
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

namespace jix {

namespace {

// A memory DC with a 32-bit DIB section selected; freed in reverse order.
struct MemoryBitmap {
  MemoryBitmap(int32_t width, int32_t height, bool topDown) {
    screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = topDown ? -height : height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* b = nullptr;
    if (dc != nullptr) bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &b, nullptr, 0);
    bits = static_cast<uint8_t*>(b);
    if (bitmap != nullptr) old = SelectObject(dc, bitmap);
  }
  ~MemoryBitmap() {
    if (old != nullptr) SelectObject(dc, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
  }
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;
  [[nodiscard]] bool ok() const { return bits != nullptr && old != nullptr; }

  HDC screen = nullptr;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
};

bool is32Bit(int32_t type) { return type >= 3 && type <= 6; }

// 0x00RRGGBB as a palette-relative COLORREF (0x02BBGGRR).
COLORREF colourRef(int32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF) | 0x02000000;
}

// Memory row of image row y (row 0 on top) in a frame of the row order.
int32_t memoryRow(int32_t y, int32_t height, bool topDown) { return topDown ? y : height - 1 - y; }

}  // namespace

bool paintRegionOnFrame(const FrameFormat& f, uint8_t* data, HRGN region, int32_t colour, bool topDown) {
  if (data != nullptr && f.width > 0 && f.height > 0 && !is32Bit(f.type)) return false;
  bool stockBrush = false;
  HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, colourRef(colour));
  if (brush == nullptr) brush = CreateSolidBrush(colourRef(colour));
  if (brush == nullptr) {
    brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    stockBrush = true;
  }
  if (data != nullptr && f.width > 0 && f.height > 0) {
    // Only the band of rows the region covers makes the round trip through a DIB. The band starts
    // on a multiple of 8 rows so that the hatch keeps its phase; it holds its rows in the frame's
    // memory order, so they copy straight across.
    RECT box{0, 0, f.width, f.height};
    if (region != nullptr && GetRgnBox(region, &box) == ERROR) box = RECT{0, 0, 0, 0};
    const int32_t top = std::max<int32_t>(0, box.top) & ~7;
    const int32_t bottom = std::min<int32_t>(f.height, box.bottom);
    if (bottom > top) {
      const int32_t rows = bottom - top;
      MemoryBitmap mem(f.width, rows, topDown);
      if (mem.ok()) {
        const int32_t stride = f.stride[0] > 0 ? f.stride[0] : f.width * 4;
        const std::size_t rowBytes = static_cast<std::size_t>(f.width) * 4;
        const int32_t first = topDown ? top : f.height - bottom;  // the band's first memory row
        uint8_t* frameRows = data + static_cast<std::ptrdiff_t>(stride) * first;
        for (int32_t y = 0; y < rows; ++y)
          std::memcpy(mem.bits + rowBytes * y, frameRows + static_cast<std::ptrdiff_t>(stride) * y, rowBytes);
        HRGN band = CreateRectRgn(0, 0, f.width, f.height);
        if (region != nullptr) CombineRgn(band, region, nullptr, RGN_COPY);
        OffsetRgn(band, 0, -top);
        FillRgn(mem.dc, band, brush);
        DeleteObject(band);
        for (int32_t y = 0; y < rows; ++y)
          std::memcpy(frameRows + static_cast<std::ptrdiff_t>(stride) * y, mem.bits + rowBytes * y, rowBytes);
      }
    }
  }
  if (!stockBrush) DeleteObject(brush);
  return true;
}

bool drawCursorOnFrame(const FrameFormat& f, uint8_t* data, const Rect& screen, float scale, int32_t systemDpi,
                       bool topDown) {
  if (screen.width() < 1 || screen.height() < 1) return true;
  if (data == nullptr || f.width <= 0 || f.height <= 0) return false;
  if (!is32Bit(f.type) && f.type != 8) return false;
  const float sx = static_cast<float>(f.width) / static_cast<float>(screen.width());

  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  if (!GetCursorInfo(&ci)) return false;
  ICONINFO ii{};
  if (!GetIconInfo(ci.hCursor, &ii)) return false;
  BITMAP mask{};
  const bool maskRead = GetObjectW(ii.hbmMask, sizeof mask, &mask) != 0;
  const bool colourCursor = ii.hbmColor != nullptr;
  if (ii.hbmMask != nullptr) DeleteObject(ii.hbmMask);
  if (ii.hbmColor != nullptr) DeleteObject(ii.hbmColor);
  if (!maskRead) return false;

  const float m = std::min(sx, 1.0f);
  const float dpi = systemDpi > 0 ? static_cast<float>(systemDpi) : 96.0f;
  const float o = std::min(scale / (dpi / 96.0f), 1.0f);
  const auto cw = static_cast<int32_t>(static_cast<float>(mask.bmWidth) * m * o);
  const int32_t maskHeight = colourCursor ? mask.bmHeight : mask.bmHeight / 2;
  const auto ch = static_cast<int32_t>(static_cast<float>(maskHeight) * m * o);
  const int32_t x = ci.ptScreenPos.x - static_cast<int32_t>(static_cast<float>(ii.xHotspot) * o) - screen.left;
  const int32_t y = ci.ptScreenPos.y - static_cast<int32_t>(static_cast<float>(ii.yHotspot) * o) - screen.top;
  if (x < 0 || y < 0 || static_cast<float>(x) * sx >= static_cast<float>(f.width) ||
      static_cast<float>(y) * sx >= static_cast<float>(f.height) || cw < 1 || ch < 1)
    return true;
  int32_t fx = static_cast<int32_t>(static_cast<float>(x) * sx);
  int32_t fy = static_cast<int32_t>(static_cast<float>(y) * sx);
  if (f.type == 8) {
    fx &= ~1;
    fy &= ~1;
  }
  const int32_t vw = std::min(cw, f.width - fx);
  const int32_t vh = std::min(ch, f.height - fy);

  // The cursor's area in a bottom-up DIB of cw x ch; image rows 0..vh-1 are the covered part.
  MemoryBitmap mem(cw, ch, false);
  if (!mem.ok()) return false;
  const auto dibRow = [&](int32_t r) { return mem.bits + static_cast<std::size_t>(ch - 1 - r) * cw * 4; };
  std::vector<uint8_t> argb;
  if (f.type == 8) {
    argb.resize(static_cast<std::size_t>(vw) * vh * 4);
    const uint8_t* yp = data + f.offset[0] + static_cast<std::ptrdiff_t>(fy) * f.stride[0] + fx;
    const uint8_t* up = data + f.offset[1] + static_cast<std::ptrdiff_t>(fy / 2) * f.stride[1] + fx / 2;
    const uint8_t* vp = data + f.offset[2] + static_cast<std::ptrdiff_t>(fy / 2) * f.stride[2] + fx / 2;
    libyuv::I420ToARGB(yp, f.stride[0], up, f.stride[1], vp, f.stride[2], argb.data(), vw * 4, vw, vh);
    for (int32_t r = 0; r < vh; ++r) std::memcpy(dibRow(r), argb.data() + static_cast<std::size_t>(r) * vw * 4, vw * 4);
  } else {
    const int32_t stride = f.stride[0] > 0 ? f.stride[0] : f.width * 4;
    for (int32_t r = 0; r < vh; ++r)
      std::memcpy(dibRow(r), data + static_cast<std::ptrdiff_t>(memoryRow(fy + r, f.height, topDown)) * stride + fx * 4,
                  static_cast<std::size_t>(vw) * 4);
  }
  if (!DrawIconEx(mem.dc, 0, 0, ci.hCursor, cw, ch, 0, nullptr, DI_NORMAL)) return false;
  if (f.type == 8) {
    for (int32_t r = 0; r < vh; ++r) std::memcpy(argb.data() + static_cast<std::size_t>(r) * vw * 4, dibRow(r), vw * 4);
    uint8_t* yp = data + f.offset[0] + static_cast<std::ptrdiff_t>(fy) * f.stride[0] + fx;
    uint8_t* up = data + f.offset[1] + static_cast<std::ptrdiff_t>(fy / 2) * f.stride[1] + fx / 2;
    uint8_t* vp = data + f.offset[2] + static_cast<std::ptrdiff_t>(fy / 2) * f.stride[2] + fx / 2;
    libyuv::ARGBToI420(argb.data(), vw * 4, yp, f.stride[0], up, f.stride[1], vp, f.stride[2], vw, vh);
  } else {
    const int32_t stride = f.stride[0] > 0 ? f.stride[0] : f.width * 4;
    for (int32_t r = 0; r < vh; ++r)
      std::memcpy(data + static_cast<std::ptrdiff_t>(memoryRow(fy + r, f.height, topDown)) * stride + fx * 4, dibRow(r),
                  static_cast<std::size_t>(vw) * 4);
  }
  return true;
}

}  // namespace jix
