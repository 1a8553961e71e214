// The document library over poppler-cpp. Handles own the poppler objects; errors are kept per thread
// as the real library does.
#include "pdfium/pdfium_shim.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

thread_local unsigned long t_lastError = FPDF_ERR_SUCCESS;

struct ShimDocument {
  std::unique_ptr<poppler::document> doc;
};

struct ShimPage {
  std::unique_ptr<poppler::page> page;
};

void quietPoppler(const std::string&, void*) {}

// Poppler reports the unrotated crop box; a page turned by 90 or 270 degrees shows it sideways.
FS_SIZEF pageSize(const poppler::page& page) {
  poppler::rectf r = page.page_rect(poppler::crop_box);
  FS_SIZEF size{static_cast<float>(r.width()), static_cast<float>(r.height())};
  poppler::page::orientation_enum o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(size.width, size.height);
  return size;
}

// The bitmap selected in a memory DC, top row first whatever its row order in memory.
struct Target {
  unsigned char* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool bottomUp = true;
  unsigned char* row(int y) const {
    return bottomUp ? bits + static_cast<std::size_t>(height - 1 - y) * stride : bits + static_cast<std::size_t>(y) * stride;
  }
};

bool selectedBitmap(HDC dc, Target& t) {
  HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
  if (!bmp) return false;
  BITMAP info{};
  if (GetObjectW(bmp, sizeof(info), &info) == 0 || !info.bmBits || info.bmBitsPixel != 32) return false;
  t.bits = static_cast<unsigned char*>(info.bmBits);
  t.width = info.bmWidth;
  t.height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  t.bottomUp = info.bmHeight > 0;
  t.stride = info.bmWidthBytes;
  return t.width > 0 && t.height > 0;
}

}  // namespace

extern "C" {

void FPDF_InitLibrary(void) { poppler::set_debug_error_function(&quietPoppler, nullptr); }

void FPDF_DestroyLibrary(void) {}

FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_STRING password) {
  if (!file_path) {
    t_lastError = FPDF_ERR_FILE;
    return nullptr;
  }
  std::string pw = password ? password : "";
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file_path, pw, pw));
  if (!doc) {
    t_lastError = FPDF_ERR_FORMAT;
    return nullptr;
  }
  if (doc->is_locked()) {
    t_lastError = FPDF_ERR_PASSWORD;
    return nullptr;
  }
  t_lastError = FPDF_ERR_SUCCESS;
  return new ShimDocument{std::move(doc)};
}

void FPDF_CloseDocument(FPDF_DOCUMENT document) { delete static_cast<ShimDocument*>(document); }

FPDF_BOOL FPDF_GetFileVersion(FPDF_DOCUMENT document, int* fileVersion) {
  if (!document || !fileVersion) return 0;
  auto* d = static_cast<ShimDocument*>(document);
  int major = 0, minor = 0;
  d->doc->get_pdf_version(&major, &minor);
  *fileVersion = major * 10 + minor;
  return 1;
}

unsigned long FPDF_GetLastError(void) { return t_lastError; }

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  return document ? static_cast<ShimDocument*>(document)->doc->pages() : 0;
}

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  if (!document || page_index < 0) return nullptr;
  auto* d = static_cast<ShimDocument*>(document);
  if (page_index >= d->doc->pages()) {
    t_lastError = FPDF_ERR_PAGE;
    return nullptr;
  }
  std::unique_ptr<poppler::page> p(d->doc->create_page(page_index));
  if (!p) return nullptr;
  return new ShimPage{std::move(p)};
}

void FPDF_ClosePage(FPDF_PAGE page) { delete static_cast<ShimPage*>(page); }

float FPDF_GetPageWidthF(FPDF_PAGE page) { return page ? pageSize(*static_cast<ShimPage*>(page)->page).width : 0.f; }

float FPDF_GetPageHeightF(FPDF_PAGE page) {
  return page ? pageSize(*static_cast<ShimPage*>(page)->page).height : 0.f;
}

// The partial build leaves this one out.
#ifndef QEV_PDFIUM_PARTIAL
FPDF_BOOL FPDF_GetPageBoundingBox(FPDF_PAGE page, FS_RECTF* rect) {
  if (!page || !rect) return 0;
  FS_SIZEF s = pageSize(*static_cast<ShimPage*>(page)->page);
  *rect = FS_RECTF{0.f, s.height, s.width, 0.f};
  return 1;
}
#endif

FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size) {
  if (!document || !size || page_index < 0) return 0;
  auto* d = static_cast<ShimDocument*>(document);
  if (page_index >= d->doc->pages()) return 0;
  std::unique_ptr<poppler::page> p(d->doc->create_page(page_index));
  if (!p) return 0;
  *size = pageSize(*p);
  return 1;
}

void FPDF_RenderPage(HDC dc, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                     int /*flags*/) {
  if (!dc || !page || size_x <= 0 || size_y <= 0 || rotate != 0) return;
  Target t;
  if (!selectedBitmap(dc, t)) return;
  const poppler::page& p = *static_cast<ShimPage*>(page)->page;
  FS_SIZEF pts = pageSize(p);
  if (pts.width <= 0.f || pts.height <= 0.f) return;
  // Only the part of the scaled page that falls inside the bitmap is rendered.
  const int x0 = std::max(start_x, 0), y0 = std::max(start_y, 0);
  const int x1 = std::min(start_x + size_x, t.width), y1 = std::min(start_y + size_y, t.height);
  if (x0 >= x1 || y0 >= y1) return;
  poppler::page_renderer r;
  r.set_render_hint(poppler::page_renderer::antialiasing, true);
  r.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  r.set_image_format(poppler::image::format_argb32);
  const double xres = 72.0 * size_x / pts.width, yres = 72.0 * size_y / pts.height;
  poppler::image img = r.render_page(&p, xres, yres, x0 - start_x, y0 - start_y, x1 - x0, y1 - y0);
  if (!img.is_valid() || img.format() != poppler::image::format_argb32) return;
  const int w = std::min(img.width(), x1 - x0), h = std::min(img.height(), y1 - y0);
  const char* src = img.const_data();
  for (int y = 0; y < h; ++y) {
    std::memcpy(t.row(y0 + y) + static_cast<std::size_t>(x0) * 4,
                src + static_cast<std::size_t>(y) * img.bytes_per_row(), static_cast<std::size_t>(w) * 4);
  }
}

}  // extern "C"
