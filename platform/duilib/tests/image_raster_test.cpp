// Image paints as the kit draws them: the image description's attributes (source, dest, nine-patch
// corners, hole, tiling, fade, mask colour, dest from the right edge) and the paint rectangle, read
// back from the pixels of the raster.
#include <duilib/UIManager.h>
#include <duilib/UIRender.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

using namespace DuiLib;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr int kW = 40, kH = 24;
// The item the images are drawn for, inside the picture.
constexpr RECT kItem{4, 4, 36, 20};

// A 6x6 nine-patch: 2x2 corners of four colours each, edges of one colour each, a navy centre.
constexpr std::uint32_t kTL[4] = {0xFFFF0000, 0xFFFF4000, 0xFFFF8000, 0xFFFFC000};  // (0,0) (1,0) (0,1) (1,1)
constexpr std::uint32_t kTR[4] = {0xFF00FF00, 0xFF40FF00, 0xFF80FF00, 0xFFC0FF00};
constexpr std::uint32_t kBL[4] = {0xFF0000FF, 0xFF0040FF, 0xFF0080FF, 0xFF00C0FF};
constexpr std::uint32_t kBR[4] = {0xFFFF00FF, 0xFFFF40FF, 0xFFFF80FF, 0xFFFFC0FF};
constexpr std::uint32_t kTop = 0xFF00FFFF, kBottom = 0xFF808000, kLeft = 0xFF008080, kRight = 0xFF800080;
constexpr std::uint32_t kCentre = 0xFF000080;

std::vector<std::uint32_t> Grid() {
  std::vector<std::uint32_t> px(36);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const int cx = x < 2 ? 0 : x < 4 ? 1 : 2, cy = y < 2 ? 0 : y < 4 ? 1 : 2;
      const int k = (x % 2) + 2 * (y % 2);
      const std::uint32_t cells[3][3] = {{kTL[k], kTop, kTR[k]}, {kLeft, kCentre, kRight}, {kBL[k], kBottom, kBR[k]}};
      px[size_t(y) * 6 + size_t(x)] = cells[cy][cx];
    }
  return px;
}

struct Probe {
  int x, y;  // relative to the item's top-left corner
  std::uint32_t argb;
};

struct Case {
  const char* name;
  const wchar_t* image;  // the description drawn for kItem
  RECT paint;            // the paint rectangle (empty: the item)
  std::vector<Probe> probes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ImageRasterTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const auto grid = Grid();
    pm.AddImage(L"grid", grid.data(), 6, 6, false);
    // Black and white columns, for filtering down.
    std::vector<std::uint32_t> stripes(16);
    for (int i = 0; i < 16; ++i) stripes[size_t(i)] = (i % 2) ? kWhite : 0xFF000000;
    pm.AddImage(L"stripes", stripes.data(), 8, 2, false);
    const std::uint32_t pair[2] = {0xFF000000, kWhite};
    pm.AddImage(L"pair", pair, 2, 1, false);
    const std::uint32_t half = 0x80FF0000;
    pm.AddImage(L"halfred", &half, 1, 1, true);
  }
  CPaintManagerUI pm;
};

TEST_P(ImageRasterTest, PixelsFollowTheAttributes) {
  const Case& c = GetParam();
  CRecordingCanvas canvas;
  ASSERT_TRUE(CRenderEngine::DrawImageString(canvas, &pm, kItem, c.paint, c.image));
  std::vector<std::uint32_t> px(size_t(kW) * kH, kWhite);
  canvas.Rasterize(px, kW, kH, {0, 0}, {0, 0, kW, kH});
  for (const Probe& p : c.probes) {
    const std::uint32_t got = px[size_t(kItem.top + p.y) * kW + size_t(kItem.left + p.x)];
    // Filtered values may round either way.
    bool near = true;
    for (int shift : {0, 8, 16, 24}) near = near && std::abs(int((got >> shift) & 0xFF) - int((p.argb >> shift) & 0xFF)) <= 1;
    EXPECT_TRUE(near) << c.name << " at (" << p.x << "," << p.y << "): " << std::hex << got << ", not " << p.argb;
  }
}

const RECT kNone{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Attributes, ImageRasterTest,
    ::testing::Values(
        // At its own size: every pixel as it is; nothing beside it.
        Case{"plain", L"file='grid' dest='2,2,8,8'", kNone,
             {{2, 2, kTL[0]}, {3, 3, kTL[3]}, {4, 4, kCentre}, {7, 2, kTR[1]}, {2, 7, kBL[2]}, {7, 7, kBR[3]},
              {4, 2, kTop}, {1, 2, kWhite}, {8, 8, kWhite}}},
        // A bare file name: the whole image over the whole item.
        Case{"bare name", L"grid", kNone, {{0, 0, kTL[0]}, {31, 15, kBR[3]}}},
        Case{"source", L"file='grid' source='2,2,4,4' dest='0,0,2,2'", kNone,
             {{0, 0, kCentre}, {1, 1, kCentre}, {2, 0, kWhite}, {0, 2, kWhite}}},
        // Nine-patch into 14x10: corners unscaled, edges of their own colour only, the centre navy.
        Case{"corners keep their size", L"file='grid' corner='2,2,2,2' dest='0,0,14,10'", kNone,
             {{0, 0, kTL[0]}, {1, 1, kTL[3]}, {12, 0, kTR[0]}, {13, 1, kTR[3]}, {0, 8, kBL[0]}, {13, 9, kBR[3]},
              {2, 0, kTop}, {7, 1, kTop}, {11, 0, kTop}, {7, 9, kBottom}, {0, 5, kLeft}, {13, 5, kRight},
              {2, 2, kCentre}, {7, 5, kCentre}, {11, 7, kCentre}, {14, 5, kWhite}}},
        // The same image stretched twice as large without corners: pixel (1,1) mixes the four
        // top-left ones, G = (0x40 + 0x80) * 3/16 + 0xC0 / 16 = 0x30.
        Case{"stretched up, bilinear", L"file='grid' dest='0,0,12,12'", kNone,
             {{0, 0, kTL[0]}, {1, 1, 0xFFFF3000}, {6, 6, kCentre}}},
        Case{"hole", L"file='grid' corner='2,2,2,2' hole='true' dest='0,0,14,10'", kNone,
             {{7, 5, kWhite}, {2, 2, kWhite}, {7, 0, kTop}, {1, 1, kTL[3]}}},
        // Half the width: each pixel the average of a black and a white column.
        Case{"filtered down", L"file='stripes' dest='0,0,4,2'", kNone,
             {{0, 0, 0xFF808080}, {1, 1, 0xFF808080}, {3, 0, 0xFF808080}}},
        // Four times the width: a ramp from black to white (pixel d samples at (d + 0.5) / 4 - 0.5).
        Case{"filtered up", L"file='pair' dest='0,0,8,1'", kNone,
             {{1, 0, 0xFF000000}, {2, 0, 0xFF202020}, {3, 0, 0xFF606060}, {4, 0, 0xFF9F9F9F}, {6, 0, kWhite}}},
        Case{"tiled across", L"file='pair' dest='0,0,6,1' xtiled='true'", kNone,
             {{0, 0, 0xFF000000}, {1, 0, kWhite}, {2, 0, 0xFF000000}, {5, 0, kWhite}}},
        // Half faded red over white: R stays, G and B take the white's half.
        Case{"fade", L"file='grid' dest='0,0,6,6' fade='128'", kNone, {{0, 0, 0xFFFF7F7F}, {2, 2, 0xFF7F7FBF}}},
        Case{"alpha blended", L"file='halfred' dest='0,0,2,2'", kNone, {{0, 0, 0xFFFF7F7F}, {1, 1, 0xFFFF7F7F}}},
        // The mask colour (the navy centre) is transparent; the rest is drawn.
        Case{"mask colour", L"file='grid' dest='0,0,6,6' mask='#FF000080'", kNone,
             {{2, 2, kWhite}, {3, 3, kWhite}, {0, 0, kTL[0]}, {2, 0, kTop}}},
        Case{"dest from the right edge", L"file='grid' dest='6,0,0,6' destalignright='true'", kNone,
             {{26, 0, kTL[0]}, {31, 5, kBR[3]}, {25, 0, kWhite}, {0, 0, kWhite}}},
        // Nothing outside the paint rectangle (the item's first three columns).
        Case{"clipped", L"file='grid' dest='0,0,6,6'", RECT{kItem.left, kItem.top, kItem.left + 3, kItem.bottom},
             {{2, 0, kTop}, {3, 0, kWhite}, {5, 5, kWhite}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

// A recorded paint keeps its pixels: the cache may drop the image before the picture is made.
TEST(ImagePaintTest, RecordingOutlivesTheCache) {
  CPaintManagerUI pm;
  const std::uint32_t blue = 0xFF0000FF;
  pm.AddImage(L"dot", &blue, 1, 1, false);
  CRecordingCanvas canvas;
  ASSERT_TRUE(CRenderEngine::DrawImageString(canvas, &pm, {0, 0, 2, 2}, {0, 0, 2, 2}, L"dot"));
  ASSERT_TRUE(pm.RemoveImage(L"dot"));
  EXPECT_FALSE(CRenderEngine::DrawImageString(canvas, &pm, {0, 0, 2, 2}, {0, 0, 2, 2}, L"dot"));
  std::vector<std::uint32_t> px(4, kWhite);
  canvas.Rasterize(px, 2, 2, {0, 0}, {0, 0, 2, 2});
  EXPECT_EQ(px[3], blue);
}

// An image under a rotation (the circle progress's indicator) turns about the given centre:
// a red-over-blue column turned by 90 degrees lies blue-then-red from left to right.
TEST(ImagePaintTest, RotationTurnsTheImage) {
  CPaintManagerUI pm;
  const std::uint32_t column[2] = {0xFFFF0000, 0xFF0000FF};
  pm.AddImage(L"column", column, 1, 2, false);
  CRecordingCanvas canvas;
  canvas.RotateAt(90.f, PointF{5.f, 5.f});
  ASSERT_TRUE(CRenderEngine::DrawImageString(canvas, &pm, {4, 3, 6, 7}, {}, L"file='column'"));
  canvas.ResetTransform();
  std::vector<std::uint32_t> px(100, kWhite);
  canvas.Rasterize(px, 10, 10, {0, 0}, {0, 0, 10, 10});
  auto at = [&](int x, int y) { return px[size_t(y) * 10 + size_t(x)]; };
  EXPECT_EQ(at(3, 5), 0xFF0000FFu);  // the bottom half, turned to the left
  EXPECT_EQ(at(6, 5), 0xFFFF0000u);  // the top half, turned to the right
  EXPECT_EQ(at(5, 3), kWhite);       // where the upright column was
}

}  // namespace

namespace {

// A button whose state a test sets, as hover and presses do.
class StateButton : public COptionUI {
 public:
  void SetState(UINT state) { m_uButtonState = state; }
};

// A button draws its state's image, then over it the state's fore image ("foreimage" when the
// state has none), as the toolbars' buttons, which carry their icon as a fore image, need.
TEST(ButtonImagesTest, TheStatesForeImageOverTheStatesImage) {
  CPaintManagerUI pm;
  const std::uint32_t px = 0xFF000000;
  for (const wchar_t* name : {L"n", L"h", L"p", L"d", L"f", L"hf", L"pf", L"s", L"sf"}) pm.AddImage(name, &px, 1, 1, false);
  struct Case {
    const char* name;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> attributes;
    UINT state;
    bool enabled, selected;
    std::vector<std::wstring> drawn;
  };
  const std::vector<std::pair<const wchar_t*, const wchar_t*>> all = {
      {L"normalimage", L"n"}, {L"hotimage", L"h"},       {L"pushedimage", L"p"},        {L"disabledimage", L"d"},
      {L"foreimage", L"f"},   {L"hotforeimage", L"hf"},  {L"pushedforeimage", L"pf"}};
  const Case cases[] = {
      {"normal", all, 0, true, false, {L"n", L"f"}},
      {"hot", all, UISTATE_HOT, true, false, {L"h", L"hf"}},
      {"pushed", all, UISTATE_PUSHED | UISTATE_HOT, true, false, {L"p", L"pf"}},
      {"disabled", all, UISTATE_HOT, false, false, {L"d", L"f"}},
      {"hot without its own images", {{L"normalimage", L"n"}, {L"foreimage", L"f"}}, UISTATE_HOT, true, false, {L"n", L"f"}},
      {"only a fore image", {{L"foreimage", L"f"}}, 0, true, false, {L"f"}},
      {"selected", {{L"normalimage", L"n"}, {L"foreimage", L"f"}, {L"selectedimage", L"s"}}, 0, true, true, {L"s", L"f"}},
      {"selected with its fore image",
       {{L"foreimage", L"f"}, {L"selectedimage", L"s"}, {L"selectedforeimage", L"sf"}}, 0, true, true, {L"s", L"sf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateButton b;
    b.SetManager(&pm, nullptr, false);
    for (const auto& [name, value] : c.attributes) b.SetAttribute(name, value);
    b.SetPos({0, 0, 10, 10}, false);
    b.SetEnabled(c.enabled);
    b.Selected(c.selected, false);
    b.SetState(c.state);
    CRecordingCanvas canvas;
    b.DoPaint(canvas, {0, 0, 10, 10});
    std::vector<std::wstring> drawn;
    for (const PaintOp& op : canvas.OpsOf(PaintOpKind::Image)) drawn.push_back(op.text.GetData());
    EXPECT_EQ(drawn, c.drawn);
  }
}

}  // namespace
