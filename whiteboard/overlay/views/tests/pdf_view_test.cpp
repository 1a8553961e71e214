// The PDF view over a real PDF document object (the document library stand-in) in windows of the
// Win32 stand-in; a thin wrapper records what the view asks of the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PdfTestFiles.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/CQuiraPdfViewWin.h"
#include "quira/QuiraPdfFileWin.h"

namespace quira::test {
namespace {

struct Notified : QuiraPdfFile::Callback {
  void onPdfSnapshot(const std::string& path) override { paths.push_back(path); }
  std::vector<std::string> paths;
};

// Forwards to the real document and records the view's calls.
class RecordingPdf : public QuiraPdfFile {
 public:
  explicit RecordingPdf(QuiraPdfFile* real) : real_(real) {}
  void open() override { add("open"), real_->open(); }
  void close() override { add("close"), real_->close(); }
  void setFilePath(const std::string& p) override { real_->setFilePath(p); }
  void notifyPosition() override { real_->notifyPosition(); }
  void gotoPage(std::uint32_t p) override { real_->gotoPage(p); }
  void setPage(std::uint32_t p, float y) override { real_->setPage(p, y); }
  void setScaleAndPosition(float s, const QzPoint& p) override { real_->setScaleAndPosition(s, p); }
  void getPosition(QzPoint& p) override { real_->getPosition(p); }
  QzRect getPageRect(std::uint32_t p) override { return real_->getPageRect(p); }
  void setViewSize(float w, float h) override {
    add("size " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
    real_->setViewSize(w, h);
  }
  void setLimitSize(int w, int h) override { real_->setLimitSize(w, h); }
  bool needsRedraw() override { return real_->needsRedraw(); }
  void draw(void* w, void* dc) override { add("draw"), real_->draw(w, dc); }
  void update() override { real_->update(); }
  bool snapshotPage(const std::string& p, std::uint32_t page) override { return real_->snapshotPage(p, page); }
  void notifySnapshot(const std::string& p) override { real_->notifySnapshot(p); }
  bool isOpen() override { return real_->isOpen(); }
  std::uint32_t getPageCount() override { return real_->getPageCount(); }
  QzSize getFirstPageSize() override { return real_->getFirstPageSize(); }
  float getTotalHeight() override { return real_->getTotalHeight(); }
  std::vector<std::string> calls;
  int count(const std::string& c) const { return static_cast<int>(std::count(calls.begin(), calls.end(), c)); }

 private:
  void add(std::string c) { calls.push_back(std::move(c)); }
  std::unique_ptr<QuiraPdfFile> real_;
};

class PdfViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QevPdfParent";
    RegisterClassExW(&wc);
    pdftest::writePdf(path("two.pdf"), {{612, 792, 100, 592, 100, 100}, {612, 792}});
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  HWND parent(int w, int h) {
    HWND p = CreateWindowExW(0, L"QevPdfParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr,
                             nullptr);
    parents_.push_back(p);
    return p;
  }
  void TearDown() override {
    for (HWND p : parents_) DestroyWindow(p);
  }
  std::shared_ptr<RecordingPdf> document() {
    return std::make_shared<RecordingPdf>(QuiraCreatePdfFile("doc1", path("two.pdf"), 1280, 720, &notified_));
  }
  static RECT rectIn(HWND w, HWND parent) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  static bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  static std::vector<unsigned char> readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  qev::testsupport::TempFolder dir_{"qev-pdfview-"};
  Notified notified_;
  std::vector<HWND> parents_;
};

TEST_F(PdfViewTest, TheWindowIsLetterboxedInTheParentAndTheDocumentGetsItsSize) {
  const struct {
    int w, h, cw, ch;
    RECT expected;
  } cases[] = {
      {2000, 1000, 1280, 720, {111, 0, 1889, 1000}},
      {1000, 1000, 1280, 720, {0, 219, 1000, 781}},
      {1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
      {800, 600, 0, 720, {0, 0, 800, 600}},
      {800, 600, 1280, 0, {0, 0, 800, 600}},
  };
  for (const auto& c : cases) {
    HWND p = parent(c.w, c.h);
    auto doc = document();
    CQuiraPdfViewWin view(doc, p, c.cw, c.ch);
    ASSERT_NE(view.window(), nullptr);
    EXPECT_EQ(GetParent(view.window()), p);
    const RECT r = rectIn(view.window(), p);
    EXPECT_TRUE(same(r, c.expected)) << c.w << "x" << c.h << ": " << r.left << "," << r.top << ","
                                            << r.right << "," << r.bottom;
    const std::string size = "size " + std::to_string(c.expected.right - c.expected.left) + "x" +
                             std::to_string(c.expected.bottom - c.expected.top);
    ASSERT_GE(doc->calls.size(), 2u);
    EXPECT_EQ(doc->calls[0], "open");
    EXPECT_EQ(doc->calls[1], size);
    // The parent grows: a re-fit follows it.
    SetWindowPos(p, nullptr, 0, 0, 2 * c.w, c.h, SWP_NOZORDER | SWP_NOMOVE);
    view.updateFrame();
    const RECT fitted = view.computeViewRect();
    const RECT now = rectIn(view.window(), p);
    EXPECT_TRUE(same(now, fitted));
  }
}

TEST_F(PdfViewTest, RefreshPaintsOncePerNewSizeAndOnlyWhenShown) {
  HWND p = parent(1000, 1000);
  auto doc = document();
  CQuiraPdfViewWin view(doc, p, 1280, 720);
  ASSERT_TRUE(doc->isOpen());
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(doc->count("draw"), 1) << "the window's first paint";
  EXPECT_FALSE(view.hasPendingRedraw());
  view.updateFrame();
  EXPECT_TRUE(view.hasPendingRedraw());
  view.refresh();
  EXPECT_EQ(doc->count("draw"), 2);
  EXPECT_FALSE(view.hasPendingRedraw());
  view.refresh();
  EXPECT_EQ(doc->count("draw"), 2) << "no new size, no paint";
  view.updateFrame();
  view.setVisible(false);
  EXPECT_FALSE(view.isVisible());
  EXPECT_FALSE(view.hasPendingRedraw()) << "hidden: nothing pending for the view";
  view.refresh();
  EXPECT_EQ(doc->count("draw"), 2);
  view.setVisible(true);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);  // a paint of its own may come
  view.refresh();
  EXPECT_EQ(doc->count("draw"), 3) << "the pending size is painted once, by either";
}

TEST_F(PdfViewTest, SnapshotsAreWrittenReadBackAndReportedOnlyWhenWritten) {
  HWND p = parent(1000, 1000);
  auto doc = document();
  CQuiraPdfViewWin view(doc, p, 1280, 720);  // a 1000 x 562 window
  view.refresh();

  const std::string window = path("whiteboard_snapshot_doc1.bmp");
  view.snapshot(0, window);
  const auto bmp = readFile(window);
  ASSERT_EQ(bmp.size(), 2248054u);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, &bmp[at], 4);
    return v;
  };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32(2), 2248054u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 1000u);
  EXPECT_EQ(u32(22), 562u);
  EXPECT_EQ(u32(34), 1000u * 4 * 562);

  const std::string page = path("whiteboard_snapshot_doc1_page.bmp");
  view.snapshot(1, page);
  const std::string bg = path("whiteboard_bg_doc1_2.bmp");
  view.savePageImage(2, bg);
  for (const std::string& f : {page, bg}) {
    const auto b = readFile(f);
    ASSERT_GT(b.size(), 54u) << f;
    EXPECT_EQ(b[0], 'B');
  }
  EXPECT_EQ(notified_.paths, (std::vector<std::string>{window, page, bg}));

  // Nothing written, nothing reported.
  notified_.paths.clear();
  view.snapshot(0, path("missing/a.bmp"));
  view.snapshot(1, path("missing/b.bmp"));
  view.savePageImage(1, path("missing/c.bmp"));
  EXPECT_TRUE(notified_.paths.empty());
  EXPECT_FALSE(CQuiraPdfViewWin::saveBitmapToBmpFile(nullptr, path("d.bmp")));
}

TEST_F(PdfViewTest, WithoutAParentNoWindowIsMadeAndTheDocumentIsStillClosed) {
  const int before = CQuiraPdfViewWin::classCount();
  LogCapture log(1);
  auto doc = document();
  {
    CQuiraPdfViewWin view(doc, nullptr, 1280, 720);
    EXPECT_EQ(view.window(), nullptr);
    EXPECT_EQ(CQuiraPdfViewWin::classCount(), before);
    EXPECT_EQ(log.count("quira::CQuiraPdfViewWin::initPdfWindow, Create Pdf Window Failed"), 1);
    ASSERT_EQ(doc->calls.size(), 2u);
    EXPECT_EQ(doc->calls[0], "open");  // opened and sized before the window failed
    view.close();
    EXPECT_EQ(doc->count("close"), 0) << "close alone leaves a document without window";
  }
  EXPECT_EQ(doc->count("close"), 1) << "the destructor closes it";
  EXPECT_FALSE(doc->isOpen());

  // Two views share the class; the last close unregisters it; a second close changes nothing.
  HWND p = parent(400, 300);
  auto d1 = document(), d2 = document();
  CQuiraPdfViewWin a(d1, p, 0, 0), b(d2, p, 0, 0);
  EXPECT_EQ(CQuiraPdfViewWin::classCount(), before + 2);
  a.close();
  a.close();
  EXPECT_EQ(d1->count("close"), 1);
  EXPECT_EQ(CQuiraPdfViewWin::classCount(), before + 1);
  b.close();
  WNDCLASSEXW wc{};
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), CQuiraPdfViewWin::kClassName, &wc));

  CQuiraPdfViewWin none(nullptr, p, 0, 0);
  EXPECT_EQ(none.window(), nullptr);
  EXPECT_EQ(log.count("quira::CQuiraPdfViewWin::initPdfWindow, pdfFile_ is Null"), 1);
  none.updateFrame();
  EXPECT_EQ(log.count("quira::CQuiraPdfViewWin::updateFrame, Null object_"), 1);
}

}  // namespace
}  // namespace quira::test
