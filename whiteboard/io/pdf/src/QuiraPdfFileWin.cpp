// The PDF document object over the document library bound by name.
#include "quira/QuiraPdfFileWin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "pdfium/pdfium_shim.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "windows.h"

namespace quira {

namespace {

struct PdfiumApi {
  decltype(&FPDF_InitLibrary) InitLibrary;
  decltype(&FPDF_DestroyLibrary) DestroyLibrary;
  decltype(&FPDF_LoadDocument) LoadDocument;
  decltype(&FPDF_CloseDocument) CloseDocument;
  decltype(&FPDF_GetFileVersion) GetFileVersion;
  decltype(&FPDF_GetLastError) GetLastError;
  decltype(&FPDF_GetPageCount) GetPageCount;
  decltype(&FPDF_LoadPage) LoadPage;
  decltype(&FPDF_ClosePage) ClosePage;
  decltype(&FPDF_GetPageWidthF) GetPageWidthF;
  decltype(&FPDF_GetPageHeightF) GetPageHeightF;
  decltype(&FPDF_GetPageBoundingBox) GetPageBoundingBox;
  decltype(&FPDF_GetPageSizeByIndexF) GetPageSizeByIndexF;
  decltype(&FPDF_RenderPage) RenderPage;
};

// The names in the order they are looked up; the slots of PdfiumApi follow the same order.
constexpr const char* kFunctionNames[] = {
    "FPDF_InitLibrary",         "FPDF_DestroyLibrary",     "FPDF_LoadDocument",       "FPDF_CloseDocument",
    "FPDF_GetFileVersion",      "FPDF_GetLastError",       "FPDF_GetPageCount",       "FPDF_LoadPage",
    "FPDF_ClosePage",           "FPDF_GetPageWidthF",      "FPDF_GetPageHeightF",     "FPDF_GetPageBoundingBox",
    "FPDF_GetPageSizeByIndexF", "FPDF_RenderPage"};
static_assert(sizeof(PdfiumApi) == sizeof(FARPROC) * std::size(kFunctionNames));

std::atomic<HMODULE> g_module{nullptr};
PdfiumApi g_api{};
std::mutex g_nameLock;
std::string g_fileName = "pdfium.dll";

std::mutex g_instanceLock;
int g_instances = 0;
// Whether FPDF_InitLibrary ran for the living instances; a library bound after the first instance
// was counted is initialised on binding.
bool g_initialised = false;

std::string fileName() {
  std::lock_guard<std::mutex> lock(g_nameLock);
  return g_fileName;
}

// The folder of the module holding this code, or empty.
std::string moduleFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&moduleFolder), &self)) {
    return {};
  }
  wchar_t name[2048] = {};
  DWORD n = GetModuleFileNameW(self, name, 2048);
  if (n == 0 || n >= 2048) return {};
  std::string path = wcharToUtf8(name);
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos || cut > 259) return {};
  return path.substr(0, cut);
}

// True when the whole file was written.
bool writeBmp(HBITMAP bitmap, const std::string& path) {
  if (!bitmap) return false;
  BITMAP bm{};
  if (GetObjectW(bitmap, sizeof(bm), &bm) == 0) return false;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = bm.bmWidth;
  info.biHeight = bm.bmHeight;
  info.biPlanes = bm.bmPlanes;
  info.biBitCount = bm.bmBitsPixel;
  info.biCompression = BI_RGB;
  const std::uint32_t imageSize =
      static_cast<std::uint32_t>(((bm.bmWidth * bm.bmBitsPixel + 31) / 32) * 4 * bm.bmHeight);
  info.biSizeImage = imageSize;
  std::vector<unsigned char> pixels(imageSize);
  HDC screen = GetDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader = info;
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);

  unsigned char header[14] = {};
  const std::uint32_t offset = 14 + 40 + 4 * info.biClrUsed;
  const std::uint32_t fileSize = offset + imageSize;
  header[0] = 'B';
  header[1] = 'M';
  std::memcpy(header + 2, &fileSize, 4);
  std::memcpy(header + 10, &offset, 4);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(header, 1, sizeof(header), f) == sizeof(header);
  ok = std::fwrite(&info, 1, sizeof(info), f) == sizeof(info) && ok;
  ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size() && ok;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

QuiraPdfFile* QuiraCreatePdfFile(const std::string& fileId, const std::string& path, int limitWidth,
                                 int limitHeight, QuiraPdfFile::Callback* callback) {
  auto* file = new (std::nothrow)
      QuiraPdfFileWin(static_cast<std::uint32_t>(limitWidth), static_cast<std::uint32_t>(limitHeight));
  if (!file) {
    QUIRA_LOG(3, "QuiraCreatePdfFile allocate QuiraPdfFileWin fail");
    return nullptr;
  }
  file->setup(fileId, path, callback);
  QUIRA_LOG(3, "QuiraCreatePdfFile fileId=" << fileId << "," << static_cast<const void*>(file));
  return file;
}

bool QuiraPdfFileWin::loadPdfium() {
  if (g_module.load()) return true;
  // Binding and the instance count share the lock, so a late binding initialises the library once.
  std::lock_guard<std::mutex> lock(g_instanceLock);
  if (g_module.load()) return true;
  std::string folder = moduleFolder();
  if (folder.empty()) return false;
  HMODULE module = LoadLibraryW(utf8ToWide(folder + "/" + fileName()).c_str());
  if (!module) return false;
  FARPROC procs[std::size(kFunctionNames)] = {};
  for (std::size_t i = 0; i < std::size(kFunctionNames); ++i) {
    procs[i] = GetProcAddress(module, kFunctionNames[i]);
    if (!procs[i]) {
      FreeLibrary(module);
      return false;
    }
  }
  std::memcpy(&g_api, procs, sizeof(g_api));
  if (g_instances > 0 && !g_initialised) {
    g_api.InitLibrary();
    g_initialised = true;
  }
  g_module.store(module);
  return true;
}

void QuiraPdfFileWin::freePdfium() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  HMODULE module = g_module.exchange(nullptr);
  if (!module) return;
  if (g_initialised) g_api.DestroyLibrary();
  g_initialised = false;
  FreeLibrary(module);
}

void QuiraPdfFileWin::setPdfiumFileName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameLock);
  g_fileName = name;
}

void QuiraPdfFileWin::initPdfLib() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  if (g_instances == 0 && g_module.load() && !g_initialised) {
    g_api.InitLibrary();
    g_initialised = true;
    QUIRA_LOG(3, "QuiraPdfFileWin::initPdfLib initLitrary" << ", this = " << static_cast<const void*>(this));
  }
  ++g_instances;
}

void QuiraPdfFileWin::destroyPdfLib() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  --g_instances;
  if (g_instances == 0 && g_module.load() && g_initialised) {
    g_api.DestroyLibrary();
    g_initialised = false;
    QUIRA_LOG(3, "QuiraPdfFileWin::initPdfLib destroyLitrary" << ", this = " << static_cast<const void*>(this));
  }
}

QuiraPdfFileWin::QuiraPdfFileWin(std::uint32_t limitWidth, std::uint32_t limitHeight)
    : m_limitWidth(limitWidth), m_limitHeight(limitHeight) {
  loadPdfium();
  initPdfLib();
}

QuiraPdfFileWin::~QuiraPdfFileWin() {
  close();
  destroyPdfLib();
  QUIRA_LOG(3, "QuiraPdfFileWin::~QuiraPdfFileWin " << m_fileId << ", this = " << static_cast<const void*>(this));
}

int QuiraPdfFileWin::setup(const std::string& fileId, const std::string& path, Callback* callback) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_fileId = fileId;
  m_callback = callback;
  if (isLocalPath(path)) m_filePath = path;
  return 0;
}

void QuiraPdfFileWin::open() {
  Callback* cb = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!loadPdfium()) {
      QUIRA_LOG(3, "QuiraPdfFileWin::open. init pdfium fail" << m_filePath << ", this = "
                                                               << static_cast<const void*>(this));
      return;
    }
    // A document still held is closed first rather than leaked.
    closeLocked();
    void* doc = g_api.LoadDocument(m_filePath.c_str(), "");
    if (!doc) {
      QUIRA_LOG(3, "QuiraPdfFileWin::open fail " << m_filePath << ", this = " << static_cast<const void*>(this));
      return;
    }
    m_document = doc;
    int count = g_api.GetPageCount(doc);
    m_pageCount = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    m_viewOffsetX = m_viewOffsetY = 0.f;
    m_scale = 1.f;
    m_currentPage = 1;
    m_pageSizes.assign(m_pageCount, SizeF{0.f, 0.f});
    m_layoutSizes.assign(m_pageCount, SizeF{0.f, 0.f});
    m_layoutPositions.assign(m_pageCount, SizeF{0.f, 0.f});
    m_firstPageSize = {0.f, 0.f};
    m_totalHeight = 0.f;
    for (std::uint32_t i = 0; i < m_pageCount; ++i) {
      FS_SIZEF s{0.f, 0.f};
      g_api.GetPageSizeByIndexF(doc, static_cast<int>(i), &s);
      m_pageSizes[i] = {s.width, s.height};
    }
    if (m_pageCount > 0) layoutLocked();
    QUIRA_LOG(3, "QuiraPdfFileWin::open success" << ", this = " << static_cast<const void*>(this));
    cb = m_callback;
  }
  if (cb) cb->onPdfLoaded();
}

void QuiraPdfFileWin::layoutLocked() {
  const float limit = m_limitWidth == 0 ? 1280.f : static_cast<float>(m_limitWidth);
  const float firstWidth = m_pageSizes[0].first;
  m_fitFactor = firstWidth > 0.f ? limit / firstWidth : 0.f;
  float total = 0.f;
  for (std::size_t i = 0; i < m_pageSizes.size(); ++i) {
    SizeF layout{m_pageSizes[i].first * m_fitFactor, m_pageSizes[i].second * m_fitFactor};
    m_layoutSizes[i] = layout;
    float x = i == 0 ? 0.f : (m_layoutSizes[0].first - layout.first) * 0.5f;
    m_layoutPositions[i] = {x, total};
    total += layout.second;
  }
  m_firstPageSize = m_layoutSizes[0];
  m_totalHeight = total;
}

void QuiraPdfFileWin::closeLocked() {
  if (!m_document) return;
  QUIRA_LOG(3, "QuiraPdfFileWin::close" << ", this = " << static_cast<const void*>(this));
  g_api.CloseDocument(m_document);
  m_document = nullptr;
}

void QuiraPdfFileWin::close() {
  std::lock_guard<std::mutex> lock(m_lock);
  closeLocked();
}

void QuiraPdfFileWin::setFilePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (isLocalPath(path) && path != m_filePath) m_filePath = path;
}

void QuiraPdfFileWin::notifyPosition() {
  Callback* cb;
  std::uint32_t page;
  float y;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    cb = m_callback;
    if (!cb || m_layoutPositions.size() < m_currentPage) return;
    page = m_currentPage;
    y = pageTop(page) + m_viewOffsetY;
  }
  cb->onPdfPageChanged(page, y);
}

void QuiraPdfFileWin::gotoPage(std::uint32_t page) {
  Callback* cb;
  float top;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (page < 1 || page > m_pageCount || page > m_layoutPositions.size()) return;
    m_currentPage = page;
    m_viewOffsetY = 0.f;
    m_needsRedraw = true;
    cb = m_callback;
    top = pageTop(page);
  }
  if (cb) cb->onPdfPageChanged(page, top);
}

void QuiraPdfFileWin::setPage(std::uint32_t page, float y) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (page < 1 || page > m_pageCount || page > m_layoutPositions.size()) return;
  m_currentPage = page;
  m_viewOffsetY = y - pageTop(page);
  m_needsRedraw = true;
}

std::uint32_t QuiraPdfFileWin::pageAtLocked(float y) const {
  const std::uint32_t count = std::min<std::uint32_t>(m_pageCount, static_cast<std::uint32_t>(m_layoutPositions.size()));
  if (count == 0) return 0;
  std::uint32_t p = std::clamp<std::uint32_t>(m_currentPage, 1, count);
  while (p > 1 && pageTop(p) > y) --p;
  while (p < count && y > pageTop(p + 1)) ++p;
  return p;
}

std::uint32_t QuiraPdfFileWin::pageAtPosition(float y) {
  std::lock_guard<std::mutex> lock(m_lock);
  return pageAtLocked(y);
}

void QuiraPdfFileWin::setScaleAndPosition(float scale, const QzPoint& pos) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_scale = scale;
  std::uint32_t p = pageAtLocked(pos.y);
  // Without laid-out pages there is no page to hold the position: only the scale is kept.
  if (p == 0) return;
  m_currentPage = p;
  m_viewOffsetX = pos.x;
  m_viewOffsetY = pos.y - pageTop(p);
  m_needsRedraw = true;
}

void QuiraPdfFileWin::getPosition(QzPoint& pos) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_layoutPositions.size() < m_currentPage) return;
  pos = QzPoint{m_viewOffsetX, pageTop(m_currentPage) + m_viewOffsetY};
}

QzRect QuiraPdfFileWin::getPageRect(std::uint32_t page) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (page == 0) page = m_currentPage;
  if (page > m_layoutPositions.size() || page > m_layoutSizes.size()) return QzRect{};
  const SizeF& pos = m_layoutPositions[page - 1];
  const SizeF& size = m_layoutSizes[page - 1];
  // QzRect carries (x, y, width, height) here, as the canvas reads it.
  return QzRect{pos.first, pos.second, size.first, size.second};
}

void QuiraPdfFileWin::setViewSize(float width, float height) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_viewWidth = static_cast<std::int32_t>(width);
  m_viewHeight = static_cast<std::int32_t>(height);
  m_needsRedraw = true;
}

void QuiraPdfFileWin::setLimitSize(int width, int height) {
  Callback* cb = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (static_cast<std::uint32_t>(width) == m_limitWidth && static_cast<std::uint32_t>(height) == m_limitHeight) return;
    QUIRA_LOG(3, "QuiraPdfFileWin::setLimitSize " << width << "," << height << ", this = "
                                                  << static_cast<const void*>(this));
    m_limitWidth = static_cast<std::uint32_t>(width);
    m_limitHeight = static_cast<std::uint32_t>(height);
    if (m_pageSizes.empty()) return;
    layoutLocked();
    cb = m_callback;
  }
  if (cb) cb->onPdfLoaded();
}

bool QuiraPdfFileWin::needsRedraw() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_needsRedraw;
}

void QuiraPdfFileWin::draw(void* /*window*/, void* dcArg) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_document || m_pageCount == 0 || m_layoutSizes.size() < m_pageCount) return;
  m_needsRedraw = false;
  HDC dc = static_cast<HDC>(dcArg);
  const float s = m_scale;
  const std::uint32_t c = std::clamp<std::uint32_t>(m_currentPage, 1, m_pageCount);
  const int W = m_viewWidth, H = m_viewHeight;
  const float x1 = m_layoutPositions[0].first;
  const float heightC = m_layoutSizes[c - 1].second;
  int bottom = H;
  if (s * m_viewOffsetY > s * heightC - static_cast<float>(H) && c != m_pageCount) {
    bottom = static_cast<int>(s * heightC - s * m_viewOffsetY);
  }
  void* page = g_api.LoadPage(m_document, static_cast<int>(c - 1));
  m_pagesLoadedByDraw = 1;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = (W > 0 && H > 0) ? CreateCompatibleBitmap(dc, W, H) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RECT r{0, 0, W, bottom};
    FillRect(mem, &r, white);
    if (page) {
      g_api.RenderPage(mem, page, static_cast<int>((m_layoutPositions[c - 1].first - x1 - m_viewOffsetX) * s),
                       static_cast<int>(-(s * m_viewOffsetY)), static_cast<int>(s * m_layoutSizes[c - 1].first),
                       static_cast<int>(s * heightC), 0, 0);
    }
    BitBlt(dc, 0, 0, W, bottom, mem, 0, 0, SRCCOPY);
    // A page drawn less than a row tall shows nothing and moves the next page by nothing: it is
    // neither loaded nor rendered, so a draw loads only pages that take rows of the view. What such
    // a page leaves in the view is the white of its band, which the next drawn page paints over.
    bool blankBand = false;
    for (std::uint32_t next = c + 1; bottom < H && next <= m_pageCount; ++next) {
      const int rows = static_cast<int>(s * m_layoutSizes[next - 1].second);
      if (rows <= 0) {
        blankBand = true;
        continue;
      }
      blankBand = false;
      void* p = g_api.LoadPage(m_document, static_cast<int>(next - 1));
      ++m_pagesLoadedByDraw;
      RECT band{0, bottom, W, H};
      FillRect(mem, &band, white);
      if (p) {
        g_api.RenderPage(mem, p, static_cast<int>((m_layoutPositions[next - 1].first - x1 - m_viewOffsetX) * s),
                         bottom, static_cast<int>(s * m_layoutSizes[next - 1].first),
                         static_cast<int>(s * m_layoutSizes[next - 1].second), 0, 0);
      }
      BitBlt(dc, 0, bottom, W, H - bottom, mem, 0, bottom, SRCCOPY);
      if (p) g_api.ClosePage(p);
      bottom += rows;
    }
    if (blankBand && bottom < H) {
      RECT band{0, bottom, W, H};
      FillRect(mem, &band, white);
      BitBlt(dc, 0, bottom, W, H - bottom, mem, 0, bottom, SRCCOPY);
    }
    SelectObject(mem, old);
    DeleteObject(bitmap);
  }
  DeleteDC(mem);
  if (page) g_api.ClosePage(page);
}

void QuiraPdfFileWin::update() {}

bool QuiraPdfFileWin::snapshotPage(const std::string& path, std::uint32_t pageNo) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_document) return false;
  if (pageNo == 0 || pageNo > m_pageCount) pageNo = m_currentPage;
  void* page = g_api.LoadPage(m_document, static_cast<int>(pageNo - 1));
  if (!page) return false;
  const float fw = g_api.GetPageWidthF(page), fh = g_api.GetPageHeightF(page);
  // The document names the page's size: one outside the bitmap limits (or no number at all) is
  // refused before it becomes an integer.
  const bool sized = fw >= 1.f && fh >= 1.f && fw < kMaxSnapshotSide + 1.f && fh < kMaxSnapshotSide + 1.f;
  int width = sized ? static_cast<int>(fw) : 0, height = sized ? static_cast<int>(fh) : 0;
  if (std::max(width, height) < 1280) {
    width *= 2;
    height *= 2;
  }
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // A huge page would ask for an enormous bitmap: refused like one that cannot be made. Each side
  // and the area are bounded: two sides within the limit still make a gigabyte.
  bool written = false;
  HBITMAP bitmap = (width > 0 && height > 0 && width <= kMaxSnapshotSide && height <= kMaxSnapshotSide &&
                    std::int64_t{width} * height <= kMaxSnapshotPixels)
                       ? CreateCompatibleBitmap(screen, width, height)
                       : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    RECT r{0, 0, width, height};
    FillRect(mem, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    g_api.RenderPage(mem, page, 0, 0, width, height, 0, 0);
    SelectObject(mem, old);
    written = writeBmp(bitmap, path);
    DeleteObject(bitmap);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  g_api.ClosePage(page);
  return written;
}

void QuiraPdfFileWin::notifySnapshot(const std::string& path) {
  Callback* cb;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    cb = m_callback;
  }
  if (cb) cb->onPdfSnapshot(path);
}

bool QuiraPdfFileWin::isOpen() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_document != nullptr;
}

std::uint32_t QuiraPdfFileWin::getPageCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pageCount;
}

QzSize QuiraPdfFileWin::getFirstPageSize() {
  std::lock_guard<std::mutex> lock(m_lock);
  return QzSize{m_firstPageSize.first, m_firstPageSize.second};
}

float QuiraPdfFileWin::getTotalHeight() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_totalHeight;
}

}  // namespace quira
