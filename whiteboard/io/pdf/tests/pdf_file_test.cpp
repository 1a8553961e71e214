// PDF documents through the poppler-backed library stand-in: layout, page search, events, drawing
// and snapshots compared with pdftoppm, and binding the library by name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PdfTestFiles.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraPdfFileWin.h"
#include "windows.h"

namespace quira {
namespace {

constexpr float kFit = 1280.f / 612.f;
constexpr float kH1 = 792.f * kFit;  // page 1 and 2 in layout units

struct Event {
  std::string kind;
  std::uint32_t page = 0;
  float y = 0;
};

class Recorder : public QuiraPdfFile::Callback {
public:
  void onPdfLoaded() override { events.push_back({"loaded"}); }
  void onPdfPageChanged(std::uint32_t page, float y) override { events.push_back({"page", page, y}); }
  void onPdfSnapshot(const std::string& path) override { events.push_back({"snapshot:" + path}); }
  std::vector<Event> events;
};

class LogCapture : public IQuiraLogSink {
public:
  LogCapture() { setSink(this); }
  ~LogCapture() override { setSink(nullptr); }
  void onLog(int, int, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
  }
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Three pages: 612 x 792 with a black square 100 pt from its top-left corner, 306 x 792 with a
// black square 50 pt from its top-left corner, 612 x 396 blank.
class PdfFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    pdftest::writePdf(path("three.pdf"), {{612, 792, 100, 592, 100, 100}, {306, 792, 50, 642, 100, 100}, {612, 396}});
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::unique_ptr<QuiraPdfFileWin> make(const std::string& file, int limitW = 0, int limitH = 0) {
    std::unique_ptr<QuiraPdfFileWin> pdf(
        static_cast<QuiraPdfFileWin*>(QuiraCreatePdfFile("doc-1", path(file), limitW, limitH, &rec_)));
    return pdf;
  }
  qev::testsupport::TempFolder dir_{"qev-pdf-"};
  Recorder rec_;
  LogCapture log_;
};

TEST_F(PdfFileTest, LaysPagesOutAsOneCentredStripFittedToTheLimitWidth) {
  struct Row {
    int limit;
    float width1;
  } rows[] = {{0, 1280.f}, {800, 800.f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit);
    auto pdf = make("three.pdf", row.limit, 720);
    EXPECT_EQ(pdf->getPageRect(1).right, 0.f) << "no page before opening";
    rec_.events.clear();
    pdf->open();
    ASSERT_TRUE(pdf->isOpen());
    ASSERT_EQ(rec_.events.size(), 1u);
    EXPECT_EQ(rec_.events[0].kind, "loaded");
    const float f = row.width1 / 612.f;
    EXPECT_EQ(pdf->getPageCount(), 3u);
    EXPECT_FLOAT_EQ(pdf->getFirstPageSize().width, row.width1);
    EXPECT_FLOAT_EQ(pdf->getFirstPageSize().height, 792.f * f);
    EXPECT_FLOAT_EQ(pdf->getTotalHeight(), (792.f + 792.f + 396.f) * f);
    // (x, y, width, height) of each page; the narrow page sits in the middle of page 1's width.
    QzRect r2 = pdf->getPageRect(2);
    EXPECT_FLOAT_EQ(r2.left, (row.width1 - 306.f * f) * 0.5f);
    EXPECT_FLOAT_EQ(r2.top, 792.f * f);
    EXPECT_FLOAT_EQ(r2.right, 306.f * f);
    QzRect r3 = pdf->getPageRect(3);
    EXPECT_FLOAT_EQ(r3.left, 0.f);
    EXPECT_FLOAT_EQ(r3.top, 2 * 792.f * f);
    EXPECT_FLOAT_EQ(r3.bottom, 396.f * f);
    EXPECT_EQ(pdf->getPageRect(4).right, 0.f);
    EXPECT_FLOAT_EQ(pdf->getPageRect(0).top, 0.f) << "0 is the current page";
  }
  EXPECT_TRUE(log_.has("QuiraCreatePdfFile fileId=doc-1,"));
  EXPECT_TRUE(log_.has("QuiraPdfFileWin::open success, this = "));
}

TEST_F(PdfFileTest, PageSearchMovesUpOrDownFromTheCurrentPage) {
  auto pdf = make("three.pdf");
  pdf->open();
  struct Row {
    std::uint32_t start;
    float y;
    std::uint32_t page;
    float offset;
  } rows[] = {
      {2, 2 * kH1, 2, kH1},          // exactly on page 3's top, reached moving down: stays above
      {3, 2 * kH1, 3, 0.f},          // the same y starting on page 3
      {3, kH1 - 1.f, 1, kH1 - 1.f},  // moving up two pages
      {1, kH1, 1, kH1},              // page 2's top from page 1
      {1, 2 * kH1 + 5.f, 3, 5.f},    // down two pages
      {1, 99999.f, 3, 99999.f - 2 * kH1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.y);
    pdf->setPage(row.start, pdf->getPageRect(row.start).top);
    EXPECT_EQ(pdf->pageAtPosition(row.y), row.page);
    EXPECT_EQ(pdf->getPageRect(0).top, pdf->getPageRect(row.start).top) << "the query moves nothing";
    pdf->setScaleAndPosition(1.5f, QzPoint{7.f, row.y});
    QzPoint pos;
    pdf->getPosition(pos);
    EXPECT_EQ(pdf->getPageRect(0).top, pdf->getPageRect(row.page).top);
    EXPECT_FLOAT_EQ(pos.x, 7.f);
    EXPECT_NEAR(pos.y - pdf->getPageRect(row.page).top, row.offset, 1e-2);
  }
}

TEST_F(PdfFileTest, GotoPageKeepsToTheRangeAndReportsTheNewTop) {
  auto pdf = make("three.pdf");
  QzPoint untouched{-1.f, -1.f};
  pdf->getPosition(untouched);
  EXPECT_EQ(untouched, (QzPoint{-1.f, -1.f})) << "no position before a document";
  pdf->notifyPosition();
  pdf->open();
  rec_.events.clear();
  for (std::uint32_t bad : {0u, 4u}) {
    pdf->gotoPage(bad);
    pdf->setPage(bad, 10.f);
  }
  EXPECT_TRUE(rec_.events.empty());
  pdf->gotoPage(2);
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.events[0].kind, "page");
  EXPECT_EQ(rec_.events[0].page, 2u);
  EXPECT_FLOAT_EQ(rec_.events[0].y, kH1);
  EXPECT_TRUE(pdf->needsRedraw());
  pdf->setPage(3, 2 * kH1 + 10.f);  // no notification of its own
  EXPECT_EQ(rec_.events.size(), 1u);
  pdf->notifyPosition();
  ASSERT_EQ(rec_.events.size(), 2u);
  EXPECT_EQ(rec_.events[1].page, 3u);
  EXPECT_FLOAT_EQ(rec_.events[1].y, 2 * kH1 + 10.f);
  pdf->notifySnapshot("/tmp/x.bmp");
  ASSERT_EQ(rec_.events.size(), 3u);
  EXPECT_EQ(rec_.events[2].kind, "snapshot:/tmp/x.bmp");
}

TEST_F(PdfFileTest, SetLimitSizeRefitsOnlyOnAChange) {
  auto pdf = make("three.pdf", 1280, 720);
  pdf->setLimitSize(800, 600);  // before a document: stored, nothing sent
  EXPECT_TRUE(rec_.events.empty());
  pdf->setLimitSize(1280, 720);
  pdf->open();
  pdf->gotoPage(2);
  rec_.events.clear();
  log_.clear();
  pdf->setLimitSize(1280, 720);
  EXPECT_TRUE(rec_.events.empty());
  EXPECT_FALSE(log_.has("setLimitSize"));
  pdf->setLimitSize(1280, 900);  // a new height alone re-fits to the same layout
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.events[0].kind, "loaded");
  EXPECT_TRUE(log_.has("QuiraPdfFileWin::setLimitSize 1280,900, this = "));
  EXPECT_FLOAT_EQ(pdf->getFirstPageSize().width, 1280.f);
  pdf->setLimitSize(640, 900);
  EXPECT_EQ(rec_.events.size(), 2u);
  EXPECT_FLOAT_EQ(pdf->getFirstPageSize().width, 640.f);
  EXPECT_FLOAT_EQ(pdf->getPageRect(2).top, 792.f * 640.f / 612.f);
  EXPECT_FLOAT_EQ(pdf->getPageRect(0).top, pdf->getPageRect(2).top) << "the current page stays";
}

TEST_F(PdfFileTest, OpenFailuresLogThePathAndSendNothing) {
  std::ofstream(path("not.pdf")) << "plain text, no document";
  ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + path("three.pdf") + "' '" + path("locked.pdf") + "'")
                            .c_str()),
            0);
  struct Row {
    std::string file;
    std::string logged;
  } rows[] = {
      {path("missing.pdf"), path("missing.pdf")},
      {path("not.pdf"), path("not.pdf")},
      {path("locked.pdf"), path("locked.pdf")},  // the password given is empty
      {"https://example.invalid/doc.pdf", ""},  // a web address leaves the path empty
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::unique_ptr<QuiraPdfFile> pdf(QuiraCreatePdfFile("d", row.file, 0, 0, &rec_));
    log_.clear();
    pdf->open();
    EXPECT_FALSE(pdf->isOpen());
    EXPECT_TRUE(log_.has("QuiraPdfFileWin::open fail " + row.logged + ", this = "));
    EXPECT_EQ(pdf->getPageCount(), 0u);
  }
  EXPECT_TRUE(rec_.events.empty());
}

TEST_F(PdfFileTest, OpeningAgainClosesTheHeldDocumentFirst) {
  auto pdf = make("three.pdf");
  pdf->open();
  pdf->gotoPage(3);
  log_.clear();
  pdf->open();
  EXPECT_TRUE(log_.has("QuiraPdfFileWin::close, this = "));
  EXPECT_TRUE(pdf->isOpen());
  EXPECT_EQ(pdf->getPageRect(0).top, 0.f) << "back on page 1";
  pdf->setFilePath("https://example.invalid/other.pdf");  // ignored
  pdf->close();
  pdf->open();
  EXPECT_TRUE(pdf->isOpen());
}

// A 32-bit top-down bitmap in a memory DC standing for the window's DC, filled with grey so
// that anything left undrawn shows.
struct Surface {
  Surface(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    std::memset(bits, 0x40, static_cast<std::size_t>(w) * h * 4);
    old = SelectObject(dc, bitmap);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  const unsigned char* at(int x, int y) const { return bits + (static_cast<std::size_t>(y) * width + x) * 4; }
  bool white(int x, int y) const { return at(x, y)[0] > 240 && at(x, y)[1] > 240 && at(x, y)[2] > 240; }
  bool black(int x, int y) const { return at(x, y)[0] < 15 && at(x, y)[1] < 15 && at(x, y)[2] < 15; }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  unsigned char* bits = nullptr;
};

TEST_F(PdfFileTest, ADocumentWithoutPagesOpensWithEmptyTables) {
  pdftest::writePdf(path("empty.pdf"), {});
  auto pdf = make("empty.pdf");
  pdf->open();
  if (!pdf->isOpen()) GTEST_SKIP() << "poppler refuses a document without pages";
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(pdf->getPageCount(), 0u);
  EXPECT_EQ(pdf->getTotalHeight(), 0.f);
  Surface view(64, 64);
  pdf->setViewSize(64, 64);
  pdf->draw(nullptr, view.dc);
  EXPECT_TRUE(pdf->needsRedraw()) << "nothing drawn";
}

// A whole file in one read (a byte-wise stream iterator takes seconds for a page-sized bitmap).
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Share of pixels whose channels differ by more than the drawing's tolerance. A template, not a
// std::function: it is called for every pixel of page-sized pictures.
template <typename Bgra>
double mismatch(const pdftest::Rgb& ref, int refTop, int rows, const Bgra& bgra) {
  std::size_t bad = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const unsigned char* r = ref.at(x, refTop + y);
      const unsigned char* p = bgra(x, y);
      if (std::abs(r[0] - p[2]) > 40 || std::abs(r[1] - p[1]) > 40 || std::abs(r[2] - p[0]) > 40) ++bad;
    }
  }
  return static_cast<double>(bad) / (static_cast<double>(rows) * ref.width);
}

TEST_F(PdfFileTest, DrawsTheVisiblePagesAndLeavesWhiteWhereNoPageIs) {
  auto pdf = make("three.pdf");
  pdf->open();
  pdf->setViewSize(1280.9f, 720.2f);
  Surface view(1280, 720);
  pdf->draw(nullptr, view.dc);
  EXPECT_FALSE(pdf->needsRedraw());
  // Page 1 from its top, against pdftoppm's page at the same size.
  pdftest::Rgb ref;
  ASSERT_TRUE(pdftest::referencePage(path("three.pdf"), 1, 1280, static_cast<int>(kH1), path("ref1"), ref));
  EXPECT_LT(mismatch(ref, 0, 720, [&](int x, int y) { return view.at(x, y); }), 0.002);
  EXPECT_TRUE(view.black(300, 300));
  EXPECT_TRUE(view.white(100, 100));

  // Page 1 ends 300 rows down; the narrow page 2 follows, white on both sides of it.
  pdf->setPage(1, kH1 - 300.f);
  pdf->draw(nullptr, view.dc);
  EXPECT_TRUE(view.white(640, 200));
  EXPECT_TRUE(view.black(500, 500)) << "page 2's square at 320 + 50 * fit, 300 + 50 * fit";
  EXPECT_TRUE(view.white(200, 500));
  EXPECT_TRUE(view.white(1100, 500));
  EXPECT_TRUE(view.white(330, 700));

  // The last page 400 units in: its remaining 428 rows, then white to the bottom.
  pdf->setPage(3, 2 * kH1 + 400.f);
  std::memset(view.bits, 0x40, 1280u * 720u * 4u);
  pdf->draw(nullptr, view.dc);
  for (int y : {0, 420, 440, 600, 719}) {
    for (int x : {0, 640, 1279}) EXPECT_TRUE(view.white(x, y)) << x << "," << y;
  }
}

// One page and many thin ones, or many pages at a scale that makes them thin: a draw loads the
// pages that take rows of the view, however many there are.
TEST_F(PdfFileTest, ADrawLoadsOnlyPagesThatTakeRowsOfTheView) {
  struct Row {
    const char* what;
    float thinHeight;  // of pages 2 to N, in points
    std::uint32_t thinPages;
    float scale;
    std::uint32_t maxLoads;
  };
  const Row rows[] = {
      {"2000 pages of 0.4 pt after page 1", 0.4f, 2000, 1.f, 1},
      {"1000 pages of 1 pt (2 rows each) after page 1", 1.f, 1000, 1.f, 1 + 420 / 2},
      {"2001 pages at a scale that makes each under a row", 792.f, 2000, 0.0005f, 1},
      {"2001 pages at a scale that makes each one row", 792.f, 2000, 0.001f, 720},
  };
  for (const Row& r : rows) {
    std::vector<pdftest::Page> pages(r.thinPages + 1, pdftest::Page{612, r.thinHeight});
    pages[0] = {612, 792, 100, 592, 100, 100};
    pdftest::writePdf(path("thin.pdf"), pages);
    auto pdf = make("thin.pdf");
    pdf->open();
    ASSERT_EQ(pdf->getPageCount(), r.thinPages + 1) << r.what;
    pdf->setViewSize(1280.9f, 720.2f);
    // Page 1 ends 300 rows down at scale 1.
    pdf->setScaleAndPosition(r.scale, {0, r.scale == 1.f ? kH1 - 300.f : 0.f});
    Surface view(1280, 720);
    pdf->draw(nullptr, view.dc);
    EXPECT_LE(pdf->pagesLoadedByDraw(), r.maxLoads) << r.what;
    if (r.thinHeight < 0.5f) {
      for (int y : {320, 500, 719}) EXPECT_TRUE(view.white(640, y)) << r.what << ", row " << y;
    }
  }
}

struct BmpFile {
  std::vector<unsigned char> bytes;
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  }
  std::uint16_t u16(std::size_t at) const {
    std::uint16_t v;
    std::memcpy(&v, &bytes[at], 2);
    return v;
  }
  std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
};

TEST_F(PdfFileTest, SnapshotWritesOnePageAsABottomUpBitmap) {
  pdftest::writePdf(path("sizes.pdf"),
                    {{612, 792, 100, 592, 100, 100}, {1300, 700, 0, 0, 650, 350}, {612, 792, 100, 592, 100, 100, 90},
                     {17000, 100}, {16000, 8000}});
  struct Row {
    std::uint32_t page;
    int width, height;
  } rows[] = {{1, 1224, 1584}, {2, 1300, 700}, {3, 1584, 1224}, {0, 1224, 1584} /* current page */};
  auto pdf = make("sizes.pdf");
  EXPECT_FALSE(pdf->snapshotPage(path("none.bmp"), 1));
  EXPECT_FALSE(std::ifstream(path("none.bmp")).good()) << "nothing without a document";
  pdf->open();
  struct Refused {
    std::uint32_t page;
    const char* why;
  } refused[] = {{4, "wider than the bitmap limit"}, {5, "each side within it, but half a gigabyte of pixels"}};
  for (const Refused& r : refused) {
    const std::string out = path("huge" + std::to_string(r.page) + ".bmp");
    EXPECT_FALSE(pdf->snapshotPage(out, r.page)) << r.why;
    EXPECT_FALSE(std::ifstream(out).good()) << r.why;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    const std::string out = path("snap" + std::to_string(row.page) + ".bmp");
    EXPECT_TRUE(pdf->snapshotPage(out, row.page));
    BmpFile bmp{readFile(out)};
    const std::uint32_t image = static_cast<std::uint32_t>(row.width) * 4 * row.height;
    ASSERT_EQ(bmp.bytes.size(), 54 + image);
    EXPECT_EQ(bmp.u16(0), 0x4D42);
    EXPECT_EQ(bmp.u32(2), 54 + image);
    EXPECT_EQ(bmp.u32(6), 0u);
    EXPECT_EQ(bmp.u32(10), 54u);
    EXPECT_EQ(bmp.u32(14), 40u);
    EXPECT_EQ(bmp.i32(18), row.width);
    EXPECT_EQ(bmp.i32(22), row.height);
    EXPECT_EQ(bmp.u16(26), 1);
    EXPECT_EQ(bmp.u16(28), 32);
    EXPECT_EQ(bmp.u32(30), 0u);
    EXPECT_EQ(bmp.u32(34), image);
    pdftest::Rgb ref;
    const int refPage = row.page == 0 ? 1 : static_cast<int>(row.page);
    // pdftoppm takes the scaled size of a turned page before turning it.
    const bool turned = refPage == 3;
    ASSERT_TRUE(pdftest::referencePage(path("sizes.pdf"), refPage, turned ? row.height : row.width,
                                       turned ? row.width : row.height, path("ref" + std::to_string(row.page)), ref));
    ASSERT_EQ(ref.width, row.width);
    ASSERT_EQ(ref.height, row.height);
    EXPECT_LT(mismatch(ref, 0, row.height,
                       [&](int x, int y) {
                         return &bmp.bytes[54 + (static_cast<std::size_t>(row.height - 1 - y) * row.width + x) * 4];
                       }),
              0.002);
  }
  EXPECT_FALSE(pdf->snapshotPage(path("no-such-folder/s.bmp"), 1)) << "a file that cannot be made";
}

// Binding is process-wide: each case unbinds first and binds the usual build again at its end.
class PdfBindingTest : public PdfFileTest {
protected:
  void SetUp() override {
    PdfFileTest::SetUp();
    QuiraPdfFileWin::freePdfium();
  }
  void TearDown() override {
    QuiraPdfFileWin::freePdfium();
    QuiraPdfFileWin::setPdfiumFileName("pdfium.dll");
  }
};

TEST_F(PdfBindingTest, AMissingLibraryFailsEveryOpenUntilItCanBeBound) {
  QuiraPdfFileWin::setPdfiumFileName("pdfium_absent.dll");
  auto pdf = make("three.pdf");
  for (int i = 0; i < 2; ++i) {
    log_.clear();
    pdf->open();
    EXPECT_TRUE(log_.has("QuiraPdfFileWin::open. init pdfium fail" + path("three.pdf") + ", this = "));
    EXPECT_FALSE(pdf->isOpen());
  }
  pdf->snapshotPage(path("s.bmp"), 1);
  EXPECT_EQ(pdf->getPageCount(), 0u);
  EXPECT_TRUE(rec_.events.empty());
  QuiraPdfFileWin::setPdfiumFileName("pdfium.dll");
  pdf->open();  // bound now, and initialised for the instance already counted
  EXPECT_TRUE(pdf->isOpen());
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(pdf->getPageCount(), 3u);
}

TEST_F(PdfBindingTest, ALibraryLackingOneFunctionIsNotBound) {
  QuiraPdfFileWin::setPdfiumFileName("pdfium_partial.dll");
  EXPECT_FALSE(QuiraPdfFileWin::loadPdfium());
  QuiraPdfFileWin::setPdfiumFileName("pdfium.dll");
  EXPECT_TRUE(QuiraPdfFileWin::loadPdfium());
}

}  // namespace
}  // namespace quira
