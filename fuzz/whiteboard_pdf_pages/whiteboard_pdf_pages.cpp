// A PDF document shared on the whiteboard, opened, laid out and drawn as its viewers scroll it.
// Byte 0: the view's scale (0 for 1, else the byte / 64). Byte 1: where the view starts, in 255ths
// of the document's height. The rest is the PDF file. The view is drawn eight times, each a view's
// height further down, as a viewer scrolling through the document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

#include "../fuzz_temp_dir.h"
#include "quira/QuiraPdfFileWin.h"

namespace {

class Quiet : public quira::QuiraPdfFile::Callback {
public:
  void onPdfLoaded() override {}
  void onPdfPageChanged(std::uint32_t, float) override {}
  void onPdfSnapshot(const std::string&) override {}
};

// A memory DC with a 32-bit bitmap standing for the viewer's window.
struct View {
  static constexpr int kWidth = 640, kHeight = 360;
  View() {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = kWidth;
    bi.bmiHeader.biHeight = -kHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~View() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The fuzz programs sit beside the folder of the libraries, not in it.
  static const bool named = (quira::QuiraPdfFileWin::setPdfiumFileName("../bin/libpdfium.so"), true);
  (void)named;
  const float scale = data[0] == 0 ? 1.f : static_cast<float>(data[0]) / 64.f;
  const float start = static_cast<float>(data[1]) / 255.f;
  const auto path = qevfuzz::FreshDir("pdf") / "shared.pdf";
  qevfuzz::WriteBytes(path, data + 2, size - 2);

  Quiet quiet;
  std::unique_ptr<quira::QuiraPdfFile> pdf(quira::QuiraCreatePdfFile("doc", path.string(), View::kWidth, View::kHeight, &quiet));
  if (!pdf) return 0;
  pdf->open();
  if (pdf->isOpen()) {
    View view;
    pdf->setViewSize(View::kWidth, View::kHeight);
    float y = start * pdf->getTotalHeight();
    for (int i = 0; i < 8; ++i, y += View::kHeight / scale) {
      pdf->setScaleAndPosition(scale, {0.f, y});
      pdf->draw(nullptr, view.dc);
    }
    (void)pdf->getPageRect(pdf->getPageCount());
  }
  pdf->close();
  return 0;
}
