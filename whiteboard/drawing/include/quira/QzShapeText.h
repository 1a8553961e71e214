// Text (type 7): a block laid out in lines, wrapped at the width of its two points and at line
// breaks, and drawn from the drawer's own glyph atlas in one draw call.
//
// The glyph table is built from the local fonts, or from the glyph data that a received record
// carries (the sender's outlines, advances and kerning, zlib-compressed and Base64-encoded), so the
// receiver draws the sender's glyphs without the font. Glyph data comes from other participants:
// a record whose data is not sound is refused whole and the drawer keeps what it showed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quira/QzShapeBase.h"

namespace quira {

class QzFtFontFactory;
struct QzFtCharMetrics;

struct QzGlyphInfo {
  std::int32_t left = 0, right = 0;  // atlas columns [left, right)
  std::int32_t top = 0, bottom = 0;  // atlas rows [top, bottom); page p holds rows p*1024 ...
  std::int32_t advance = 0;
  std::int32_t bearingX = 0;
  std::int32_t offsetY = 0;  // from the top of the line to the bitmap's top row
  std::uint32_t outlineSize = 0;
  std::vector<std::uint8_t> outline;
  std::uint32_t glyphIndex = 0;
};

struct QzTextureData {
  std::vector<std::uint8_t> pixels;  // RGBA rows of 2048; made when the first glyph is packed
  std::int32_t width = 2048, height = 1024;
  std::int32_t cursorX = 0, cursorY = 0;
  std::int32_t startX = 0, startY = 0;
};

struct QzTextLine {
  std::u16string text;
  float x = 0.f;
  float y = 0.f;  // from the top of the first line, atlas pixels
};

class CQzShapeDrawText : public CQzShapeDrawBase {
public:
  CQzShapeDrawText();
  ~CQzShapeDrawText() override;

  void draw(QzGLShader* shader) override;
  void releaseGL() override;
  void setCorners(QzPoint a, QzPoint b) override;
  // Invalid UTF-8 changes nothing.
  void setText(const char* text, std::size_t length) override;
  void setTextStyle(const QzTextInfo& style) override;
  void getTextStyle(QzTextInfo& style) override;
  // Converts the text and checks the glyph data before anything is applied.
  void setTextInfo(const QzTextInfo& info) override;
  void getTextInfo(QzTextInfo& info) override;

  // Read access for the shape, the tests and the benchmark.
  const std::map<std::uint32_t, QzGlyphInfo>& glyphTable() const { return glyphTable_; }
  const std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t>& kerningTable() const {
    return kerningTable_;
  }
  const std::vector<QzTextLine>& lines() const { return lines_; }
  const std::vector<QzTextureData>& atlasPages() const { return atlasPages_; }
  std::uint32_t texW() const { return texW_; }
  std::uint32_t texH() const { return texH_; }
  float lineHeight() const { return lineHeight_; }
  float textWidth() const { return textWidth_; }
  float textHeight() const { return textHeight_; }
  const std::u16string& text() const { return text_; }
  // At most this many atlas pages (the texture is 1024 rows per page); at least 1.
  static void setMaxTexturePages(std::uint32_t pages);
  static std::uint32_t maxTexturePages();
  // Builds the quads now (the draw does it when needed); false when there are none.
  bool buildQuads();

protected:
  struct AtlasState;
  struct ReceivedGlyph;
  struct Received;

  void relayout();
  void breakTextLines();
  bool buildVertices() override;
  void drawTextRow(const QzTextLine& line);
  bool prepareDraw(bool force);
  void setupDraw();
  void layoutFromFonts();
  void clearAtlas();
  void createQzTextureData(std::int32_t x, std::int32_t y);
  enum { kPlaced, kNoFit, kPagesFull };
  // Where a w x rows bitmap goes: kNoFit when it does not fit where it would go, kPagesFull when it
  // would need a page past the cap.
  int placeGlyph(AtlasState& state, std::int32_t w, std::int32_t rows, std::int32_t& x, std::int32_t& y) const;
  // Packs one bitmap into the atlas at the current page; false when it was not placed.
  bool packGlyph(const QzFtCharMetrics& m, QzGlyphInfo& entry);
  bool readGlyphData(const std::string& data, Received& out);
  void applyReceived(Received& in);
  QzFtFontFactory* fontFactory();
  float glyphScaleFor(std::uint32_t size) const;
  std::uint32_t rasterSize() const;

  std::map<std::uint32_t, QzGlyphInfo> glyphTable_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> kerningTable_;
  std::u16string text_;
  std::int32_t format_ = 0;
  float color_[4] = {0, 0, 0, 0};
  std::uint32_t size_ = 0;
  float x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  std::uint32_t atlasTexture_ = 0;
  std::vector<QzTextureData> atlasPages_;
  std::uint32_t currentPage_ = 0;
  std::uint32_t texW_ = 2048;
  std::uint32_t texH_ = 1024;
  std::uint32_t textureH_ = 0;  // height of the texture made
  std::uint32_t pageBytes_ = 2048u * 1024u * 4u;
  bool needsNewTexture_ = false;
  bool atlasUploaded_ = false;
  std::vector<QzTextLine> lines_;
  bool fromFonts_ = false;
  QzFtFontFactory* cachedFontFactory_ = nullptr;
  float lineHeight_ = 0.f;
  float textWidth_ = 0.f;
  float textHeight_ = 0.f;
  float glyphScale_ = 1.f;
};

class CQzShapeText : public CQzShapeBase {
public:
  CQzShapeText(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 7; }
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;
  void setRegion(const QzRect& view) override;
  void getRegion(QzRect& view) override;
  bool hitTest(const QzPoint& view) override;
  bool hitTestRegion(const QzPoint& view) override { return hitTest(view); }
  bool isInRect(const QzRect& view) override;
  void setText(const char* utf8, std::size_t length) override;
  void setTextStyle(const QzTextInfo& style) override;
  void getTextStyle(QzTextInfo& style) override;
  void setTextInfo(const QzTextInfo& info) override;
  void getTextInfo(QzTextInfo& info) override;
  void onDrawnRect(const QzRect& rect) override;

  const QzRect& drawnRect() const { return drawnRect_; }
  CQzShapeDrawText* textDrawer() const { return static_cast<CQzShapeDrawText*>(drawer_); }
};

}  // namespace quira
