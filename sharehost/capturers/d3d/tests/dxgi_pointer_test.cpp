// Pointer composition on synthetic desktops: monochrome and masked-colour shapes composed with the
// desktop under them, clipped at the edges and read through the panel's rotation; the pointer
// pass's answers for invisible and unchanged pointers.
#include <cstring>
#include <functional>

#include "d3d_fixture.h"
#include "jix/capture_options.h"
#include "jix/screen_capturer_dxgi.h"

namespace jix::testing {
namespace {

// A desktop pixel that names its place.
uint32_t desk(int x, int y) { return 0xFF000000u | (static_cast<uint32_t>(y) << 12) | static_cast<uint32_t>(x); }

class DxgiPointerTest : public D3DFixture {
 protected:
  void SetUp() override {
    D3DFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(c_.initD3D11(device_, context_));
  }

  // The desktop dw x dh in panel orientation, as duplication hands it over.
  ID3D11Texture2D* panel(int dw, int dh, int rotation) {
    const bool swap = rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
    const int pw = swap ? dh : dw, ph = swap ? dw : dh;
    std::vector<uint32_t> px(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        int qx = x, qy = y;
        if (rotation == DXGI_MODE_ROTATION_ROTATE90) qx = y, qy = dw - 1 - x;
        if (rotation == DXGI_MODE_ROTATION_ROTATE180) qx = dw - 1 - x, qy = dh - 1 - y;
        if (rotation == DXGI_MODE_ROTATION_ROTATE270) qx = dh - 1 - y, qy = x;
        px[static_cast<size_t>(qy) * pw + qx] = desk(x, y);
      }
    return texture(pw, ph, px);
  }

  LogCapture log_;
  DxgiCapturer c_;
};

struct MaskCase {
  const char* name;
  int rotation;
  int32_t type;  // 1 monochrome, 4 masked colour
  int32_t x, y, width, height, pitch;
  std::vector<uint8_t> shape;
  bool drawn;
  DxgiCapturer::PointerBox box;
};

// What a pixel must become, read straight from the shape's bits (bit i of a row is bit 7 - i % 8
// of byte i / 8), independently of the composing loop's walking mask.
uint32_t expected(const MaskCase& k, int r, int c) {
  const int skipX = k.x < 0 ? -k.x : 0, skipY = k.y < 0 ? -k.y : 0;
  const uint32_t d = desk(std::max(k.x, 0) + c, std::max(k.y, 0) + r);
  if (k.type == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME) {
    const int i = c + skipX;
    const auto bit = [&](int row) { return (k.shape[static_cast<size_t>(row) * k.pitch + i / 8] >> (7 - i % 8)) & 1; };
    uint32_t p = bit(r + skipY) ? d : (d & 0xFF000000u);
    if (bit(r + skipY + k.height / 2)) p ^= 0x00FFFFFFu;
    return p;
  }
  uint32_t s = 0;
  std::memcpy(&s, &k.shape[(static_cast<size_t>(r + skipY) * k.pitch / 4 + skipX + c) * 4], 4);
  return (s >> 24) != 0 ? ((d ^ s) | 0xFF000000u) : (s | 0xFF000000u);
}

std::vector<uint8_t> colours(const std::vector<uint32_t>& px) {
  std::vector<uint8_t> out(px.size() * 4);
  std::memcpy(out.data(), px.data(), out.size());
  return out;
}

TEST_F(DxgiPointerTest, MasksComposeWithTheDesktopUnderThePointer) {
  constexpr int kW = 64, kH = 48;
  // 16 wide, 4 rows high: AND rows then XOR rows, two bytes each.
  const std::vector<uint8_t> mono = {0xF0, 0x0F, 0xCC, 0x33, 0xAA, 0x55, 0x00, 0xFF,
                                     0x3C, 0xC3, 0xA5, 0x5A, 0x0F, 0xF0, 0xFF, 0x00};
  std::vector<uint32_t> masked(4 * 3);
  for (size_t i = 0; i < masked.size(); ++i) masked[i] = (i % 2 ? 0xFF000000u : 0x00000000u) | (0x102030u * (i + 1));
  const std::vector<uint32_t> see(3 * 2, 0xFF000000u);  // shows the desktop as it is
  const std::vector<MaskCase> cases = {
      {"monochrome half off the left edge, mask from mid-byte", DXGI_MODE_ROTATION_IDENTITY, 1, -3, 10, 16, 8, 2, mono,
       true, {13, 4, 0, 10}},
      {"monochrome off the top edge", DXGI_MODE_ROTATION_IDENTITY, 1, 20, -2, 16, 8, 2, mono, true, {16, 2, 20, 0}},
      {"monochrome past the right edge", DXGI_MODE_ROTATION_IDENTITY, 1, 58, 5, 16, 8, 2, mono, true, {6, 4, 58, 5}},
      {"monochrome past the bottom", DXGI_MODE_ROTATION_IDENTITY, 1, 5, 46, 16, 8, 2, mono, true, {16, 2, 5, 46}},
      {"masked colour, top byte 0 and set", DXGI_MODE_ROTATION_IDENTITY, 4, 7, 9, 4, 3, 16, colours(masked), true,
       {4, 3, 7, 9}},
      {"masked colour off the left edge", DXGI_MODE_ROTATION_IDENTITY, 4, -1, 9, 4, 3, 16, colours(masked), true,
       {3, 3, 0, 9}},
      {"rotated 90", DXGI_MODE_ROTATION_ROTATE90, 4, 5, 7, 3, 2, 12, colours(see), true, {3, 2, 5, 7}},
      {"rotated 180", DXGI_MODE_ROTATION_ROTATE180, 4, 5, 7, 3, 2, 12, colours(see), true, {3, 2, 5, 7}},
      {"rotated 270", DXGI_MODE_ROTATION_ROTATE270, 4, 5, 7, 3, 2, 12, colours(see), true, {3, 2, 5, 7}},
      {"rotated 90, monochrome at the corner", DXGI_MODE_ROTATION_ROTATE90, 1, 50, 44, 16, 8, 2, mono, true,
       {14, 4, 50, 44}},
      {"wholly off the left", DXGI_MODE_ROTATION_IDENTITY, 1, -20, 10, 16, 8, 2, mono, false, {}},
      {"wholly off the top", DXGI_MODE_ROTATION_IDENTITY, 4, 7, -5, 4, 3, 16, colours(masked), false, {}},
      {"wholly beyond the right", DXGI_MODE_ROTATION_IDENTITY, 1, 70, 10, 16, 8, 2, mono, false, {}},
      {"wholly below", DXGI_MODE_ROTATION_ROTATE180, 4, 7, 60, 4, 3, 16, colours(masked), false, {}},
  };
  for (const MaskCase& k : cases) {
    SCOPED_TRACE(k.name);
    c_.outputDesc.Rotation = static_cast<DXGI_MODE_ROTATION>(k.rotation);
    ID3D11Texture2D* desktop = panel(kW, kH, k.rotation);
    DxgiCapturer::PointerInfo p;
    p.isMono = k.type == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME;
    p.shapeType = k.type;
    p.x = k.x;
    p.y = k.y;
    p.shapeWidth = k.width;
    p.shapeHeight = k.height;
    p.shapePitch = k.pitch;
    p.desktopWidth = kW;
    p.desktopHeight = kH;
    c_.pointerShapeBuffer = k.shape;
    c_.pointerImage.clear();
    DxgiCapturer::PointerBox box;
    ASSERT_EQ(c_.processMonoMask(p, desktop, box), k.drawn);
    if (!k.drawn) {
      // Given up before any texture or image of a negative size was asked for.
      EXPECT_TRUE(c_.pointerImage.empty());
      EXPECT_EQ(log_.count("processMonoMask, "), 0);
      continue;
    }
    EXPECT_EQ(box.width, k.box.width);
    EXPECT_EQ(box.height, k.box.height);
    EXPECT_EQ(box.left, k.box.left);
    EXPECT_EQ(box.top, k.box.top);
    ASSERT_EQ(c_.pointerImage.size(), static_cast<size_t>(box.width) * box.height * 4);
    const auto* image = reinterpret_cast<const uint32_t*>(c_.pointerImage.data());
    for (int r = 0; r < box.height; ++r)
      for (int col = 0; col < box.width; ++col)
        ASSERT_EQ(image[r * box.width + col], expected(k, r, col)) << "row " << r << ", column " << col;
  }
}

TEST_F(DxgiPointerTest, AndAndXorBitsGiveTheFourMonochromeLooks) {
  // One row of 8: AND 1100 1100, XOR 1010 1010 -> inverted, as is, white, black.
  c_.outputDesc.Rotation = DXGI_MODE_ROTATION_IDENTITY;
  ID3D11Texture2D* desktop = panel(16, 8, DXGI_MODE_ROTATION_IDENTITY);
  DxgiCapturer::PointerInfo p;
  p.isMono = true;
  p.shapeType = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME;
  p.x = 2;
  p.y = 3;
  p.shapeWidth = 8;
  p.shapeHeight = 2;
  p.shapePitch = 1;
  p.desktopWidth = 16;
  p.desktopHeight = 8;
  c_.pointerShapeBuffer = {0xCC, 0xAA};
  DxgiCapturer::PointerBox box;
  ASSERT_TRUE(c_.processMonoMask(p, desktop, box));
  const auto* image = reinterpret_cast<const uint32_t*>(c_.pointerImage.data());
  EXPECT_EQ(image[0], desk(2, 3) ^ 0x00FFFFFFu);
  EXPECT_EQ(image[1], desk(3, 3));
  EXPECT_EQ(image[2], 0xFFFFFFFFu);
  EXPECT_EQ(image[3], 0xFF000000u);
}

TEST_F(DxgiPointerTest, DesktopPixelsAreReadThroughTheRotation) {
  // A 3 x 2 box (pitch 4) read for the pointer's row 0, column 0 and row 1, column 2.
  const uint32_t px[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  struct Case {
    int rotation;
    uint32_t first, last;
  };
  for (const Case& k : {Case{DXGI_MODE_ROTATION_UNSPECIFIED, 0, 6}, Case{DXGI_MODE_ROTATION_IDENTITY, 0, 6},
                        Case{DXGI_MODE_ROTATION_ROTATE90, 8, 1}, Case{DXGI_MODE_ROTATION_ROTATE180, 6, 0},
                        Case{DXGI_MODE_ROTATION_ROTATE270, 1, 8}, Case{7, 0, 0}}) {
    SCOPED_TRACE(k.rotation);
    EXPECT_EQ(DxgiCapturer::getDesktopPixel(0, 0, 3, 2, 4, px, k.rotation), k.first);
    EXPECT_EQ(DxgiCapturer::getDesktopPixel(1, 2, 3, 2, 4, px, k.rotation), k.last);
  }
}

TEST_F(DxgiPointerTest, AnInvisibleOrUnchangedPointerNeedsNoShape) {
  GlobalCaptureOptions::instance().captureCursor = true;
  ID3D11Texture2D* desktop = panel(64, 48, DXGI_MODE_ROTATION_IDENTITY);
  c_.acquiredTexture = desktop;
  desktop->AddRef();
  // Invisible: nothing to draw, and that counts as the pointer being in the frame.
  c_.frameInfo = DXGI_OUTDUPL_FRAME_INFO{};
  c_.frameInfo.LastMouseUpdateTime.QuadPart = 5;
  c_.frameInfo.PointerPosition = {{10, 12}, FALSE};
  const int draws = qev::d3d::drawCount();
  c_.drawPointer();
  EXPECT_TRUE(c_.cursorInFrame);
  EXPECT_EQ(qev::d3d::drawCount(), draws);
  EXPECT_EQ(c_.pointerInfo->x, 10);

  // No update: the position stays and no shape is asked for (there is no duplication to ask).
  c_.frameInfo.LastMouseUpdateTime.QuadPart = 0;
  c_.frameInfo.PointerPosition = {{30, 40}, TRUE};
  DxgiCapturer::PointerQuad quad = DxgiCapturer::pointerQuadTemplate();
  ASSERT_TRUE(c_.getMouseResource(desktop, c_.frameInfo, quad));
  EXPECT_FALSE(c_.pointerInfo->positionUpdated);
  EXPECT_FALSE(c_.pointerInfo->visible);
  EXPECT_EQ(c_.pointerInfo->x, 10);
  EXPECT_EQ(c_.pointerInfo->y, 12);
}

TEST_F(DxgiPointerTest, TheQuadCoversThePointerInTheUpsideDownTarget) {
  // A 4 x 2 colour pointer at (16, 12) of a 64 x 48 desktop: x from (16 - 32) / 32 to (20 - 32) / 32,
  // B = 48 - 12 - 2 = 34 rows below it, y from (24 - 34 - 2) / 24 to (24 - 34) / 24.
  GlobalCaptureOptions::instance().captureCursor = true;
  ID3D11Texture2D* desktop = panel(64, 48, DXGI_MODE_ROTATION_IDENTITY);
  DxgiCapturer::PointerInfo& p = *c_.pointerInfo;
  p.shapeType = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR;
  p.shapeWidth = 4;
  p.shapeHeight = 2;
  p.shapePitch = 16;
  c_.pointerShapeBuffer.assign(32, 0xFF);
  DXGI_OUTDUPL_FRAME_INFO info{};
  info.LastMouseUpdateTime.QuadPart = 1;
  info.PointerPosition = {{16, 12}, TRUE};
  DxgiCapturer::PointerQuad quad = DxgiCapturer::pointerQuadTemplate();
  ASSERT_TRUE(c_.getMouseResource(desktop, info, quad));
  EXPECT_EQ(c_.pointerView, nullptr);  // the shape did not change: nothing uploaded
  for (int i : {0, 1, 4}) EXPECT_FLOAT_EQ(quad[i].x, -0.5f);
  for (int i : {2, 3, 5}) EXPECT_FLOAT_EQ(quad[i].x, -0.375f);
  for (int i : {0, 2, 3}) EXPECT_FLOAT_EQ(quad[i].y, -12.0f / 24.0f);
  for (int i : {1, 4, 5}) EXPECT_FLOAT_EQ(quad[i].y, -10.0f / 24.0f);
  EXPECT_FLOAT_EQ(quad[1].v, 1.0f);
  EXPECT_FLOAT_EQ(quad[5].u, 1.0f);
  EXPECT_EQ(p.desktopWidth, 64);
  // An unknown shape type gives up.
  p.shapeType = 3;
  EXPECT_FALSE(c_.getMouseResource(desktop, info, quad));
}

// Hands out one colour pointer shape per frame that carries one, as duplication does.
class ShapeDuplication final : public IDXGIOutputDuplication {
 public:
  std::vector<uint8_t> shape;
  DXGI_OUTDUPL_POINTER_SHAPE_INFO info{};

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
  HRESULT GetParent(REFIID, void**) override { return E_NOTIMPL; }
  void GetDesc(DXGI_OUTDUPL_DESC*) override {}
  HRESULT AcquireNextFrame(UINT, DXGI_OUTDUPL_FRAME_INFO*, IDXGIResource**) override { return E_NOTIMPL; }
  HRESULT GetFrameDirtyRects(UINT, RECT*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetFramePointerShape(UINT size, void* buffer, UINT* required, DXGI_OUTDUPL_POINTER_SHAPE_INFO* out) override {
    *required = static_cast<UINT>(shape.size());
    if (size < shape.size()) return E_INVALIDARG;
    std::memcpy(buffer, shape.data(), shape.size());
    *out = info;
    return S_OK;
  }
  HRESULT MapDesktopSurface(DXGI_MAPPED_RECT*) override { return E_NOTIMPL; }
  HRESULT UnMapDesktopSurface() override { return E_NOTIMPL; }
  HRESULT ReleaseFrame() override { return S_OK; }
};

TEST_F(DxgiPointerTest, AColourShapeThatComesWhileHiddenIsTheOneShownAfter) {
  GlobalCaptureOptions::instance().captureCursor = true;
  ID3D11Texture2D* desktop = panel(64, 48, DXGI_MODE_ROTATION_IDENTITY);
  ShapeDuplication dup;
  c_.duplication = &dup;
  struct Detach {
    DxgiCapturer& c;
    ~Detach() { c.duplication = nullptr; }  // the capturer releases only what it made
  } detach{c_};
  // The width of the texture behind the pointer's view: which shape it shows.
  const auto shownWidth = [&]() -> UINT {
    if (c_.pointerView == nullptr) return 0;
    ID3D11Resource* r = nullptr;
    c_.pointerView->GetResource(&r);
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(r)->GetDesc(&d);
    r->Release();
    return d.Width;
  };
  const auto frame = [&](BOOL visible, UINT width) {
    DXGI_OUTDUPL_FRAME_INFO info{};
    info.LastMouseUpdateTime.QuadPart = 1;
    info.PointerPosition = {{8, 8}, visible};
    if (width != 0) {
      dup.shape.assign(static_cast<size_t>(width) * width * 4, 0xFF);
      dup.info = {DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, width, width, width * 4, {0, 0}};
      info.PointerShapeBufferSize = static_cast<UINT>(dup.shape.size());
    }
    DxgiCapturer::PointerQuad quad = DxgiCapturer::pointerQuadTemplate();
    return c_.getMouseResource(desktop, info, quad);
  };
  ASSERT_TRUE(frame(TRUE, 4));
  EXPECT_EQ(shownWidth(), 4u);
  ASSERT_TRUE(frame(FALSE, 2));  // the new shape while hidden
  ASSERT_TRUE(frame(TRUE, 0));   // back, no shape beside it
  EXPECT_EQ(shownWidth(), 2u) << "the shape of the hidden time, not the one before it";
}

}  // namespace
}  // namespace jix::testing
