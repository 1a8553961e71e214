#include "quira/QzShapeText.h"

#include <GL/glew.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "quira/QuiraByteBuffer.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/QzBase64.h"
#include "quira/QzFtFont.h"
#include "quira/QzGLShader.h"

namespace quira {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::int32_t kPageRows = 1024;
// Received glyph data inflates to at most this much.
constexpr std::uint32_t kMaxGlyphPayload = 16u << 20;
std::atomic<std::uint32_t> gMaxPages{8};

bool isCjk(std::uint32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF);
}

std::uint32_t classifyChar(std::uint32_t c) {
  std::uint32_t k = 1;
  if (isCjk(c)) k = 2;
  else if (c == 9 || c == 32) k = 4;
  else if (c == 10 || c == 13 || c == 0x2028) k = 8;
  switch (c) {
    case 33: case 44: case 46: case 58: case 59: case 63: case 0x3001: case 0x3002: case 0xFF01: case 0xFF0C:
    case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF61: case 0xFF64:
      k |= 0x100;
      break;
    default: break;
  }
  return k;
}

}  // namespace

// The cursors of the atlas pages while bitmaps are placed, real or trial.
struct CQzShapeDrawText::AtlasState {
  std::vector<std::pair<std::int32_t, std::int32_t>> cursors;
  std::uint32_t currentPage = 0;
};

struct CQzShapeDrawText::ReceivedGlyph {
  std::uint32_t code = 0;
  std::uint32_t glyphIndex = 0;
  std::int32_t width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<std::uint8_t> coverage;  // width x rows
};

struct CQzShapeDrawText::Received {
  float lineHeight = 0.f;
  std::vector<ReceivedGlyph> glyphs;
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::int32_t>> kerning;
  bool clearFirst = false;  // the old atlas has no room: the table is packed into a cleared one
};

void CQzShapeDrawText::setMaxTexturePages(std::uint32_t pages) { gMaxPages = std::max<std::uint32_t>(pages, 1); }
std::uint32_t CQzShapeDrawText::maxTexturePages() { return gMaxPages; }

CQzShapeDrawText::CQzShapeDrawText() { createQzTextureData(2, 2); }

CQzShapeDrawText::~CQzShapeDrawText() = default;

QzFtFontFactory* CQzShapeDrawText::fontFactory() {
  if (!cachedFontFactory_ && view_) cachedFontFactory_ = view_->fontFactory;
  return cachedFontFactory_;
}

float CQzShapeDrawText::glyphScaleFor(std::uint32_t size) const {
  return size <= 72 ? 1.f : static_cast<float>(size) / 72.f;
}

std::uint32_t CQzShapeDrawText::rasterSize() const {
  return static_cast<std::uint32_t>(static_cast<float>(size_) / glyphScale_ * renderScale());
}

// Atlas.

void CQzShapeDrawText::createQzTextureData(std::int32_t x, std::int32_t y) {
  QzTextureData page;
  page.cursorX = page.startX = x;
  page.cursorY = page.startY = y;
  // Pages get their pixels when a glyph is first packed: an empty text box costs no 8 MiB.
  atlasPages_.push_back(std::move(page));
  needsNewTexture_ = true;
  QUIRA_LOG(3, "CQzShapeDrawText::createQzTextureData " << atlasPages_.size());
}

void CQzShapeDrawText::clearAtlas() {
  for (QzTextureData& page : atlasPages_) {
    std::fill(page.pixels.begin(), page.pixels.end(), 0);
    page.cursorX = page.startX;
    page.cursorY = page.startY;
  }
  currentPage_ = 0;
  glyphTable_.clear();
}

int CQzShapeDrawText::placeGlyph(AtlasState& s, std::int32_t w, std::int32_t rows, std::int32_t& x,
                                 std::int32_t& y) const {
  if (w < 0 || rows < 0) return kNoFit;
  const auto texW = static_cast<std::int64_t>(texW_);
  std::int64_t cx = s.cursors[s.currentPage].first, cy = s.cursors[s.currentPage].second;
  if (cx + 2 + w > texW) {
    cy = static_cast<std::int64_t>(static_cast<float>(cy) + lineHeight_);
    cx = 2;
  }
  if (static_cast<float>(cy) + lineHeight_ > static_cast<float>((s.currentPage + 1) * kPageRows)) {
    s.cursors[s.currentPage] = {static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
    if (s.currentPage + 1 == s.cursors.size()) {
      if (s.cursors.size() >= gMaxPages) return kPagesFull;
      s.cursors.emplace_back(2, static_cast<std::int32_t>(s.currentPage * kPageRows + 1026));
    }
    ++s.currentPage;
    cx = s.cursors[s.currentPage].first;
    cy = s.cursors[s.currentPage].second;
  }
  // Never outside the current page: a bitmap that does not fit is not placed.
  const std::int64_t top = static_cast<std::int64_t>(s.currentPage) * kPageRows;
  if (cx + w > texW - 2 || cy < top || cy + rows > top + kPageRows) return kNoFit;
  x = static_cast<std::int32_t>(cx);
  y = static_cast<std::int32_t>(cy);
  s.cursors[s.currentPage] = {static_cast<std::int32_t>(cx + w + 4), static_cast<std::int32_t>(cy)};
  return kPlaced;
}

bool CQzShapeDrawText::packGlyph(const QzFtCharMetrics& m, QzGlyphInfo& entry) {
  AtlasState s;
  for (const QzTextureData& p : atlasPages_) s.cursors.emplace_back(p.cursorX, p.cursorY);
  s.currentPage = currentPage_;
  std::int32_t x = 0, y = 0;
  const bool placed = placeGlyph(s, m.width, m.rows, x, y) == kPlaced;
  while (atlasPages_.size() < s.cursors.size()) {
    // Two rows below its own top, like the trial placement made it.
    createQzTextureData(2, static_cast<std::int32_t>(atlasPages_.size()) * kPageRows + 2);
    atlasPages_.back().pixels.assign(pageBytes_, 0);
    texH_ += kPageRows;
  }
  for (std::size_t i = 0; i < s.cursors.size(); ++i) {
    atlasPages_[i].cursorX = s.cursors[i].first;
    atlasPages_[i].cursorY = s.cursors[i].second;
  }
  currentPage_ = s.currentPage;
  entry.advance = m.advance;
  entry.bearingX = m.left;
  entry.offsetY = static_cast<std::int32_t>(rasterSize()) - m.top;
  if (!placed) {
    entry.left = entry.right = entry.top = entry.bottom = 0;
    return false;
  }
  entry.left = x;
  entry.right = x + m.width;
  entry.top = y;
  entry.bottom = y + m.rows;
  QzTextureData& page = atlasPages_[currentPage_];
  if (page.pixels.empty()) page.pixels.assign(pageBytes_, 0);
  if (!m.bitmap || m.pitch < m.width) return true;
  const std::int32_t pageTop = static_cast<std::int32_t>(currentPage_) * kPageRows;
  for (std::int32_t i = 0; i < m.rows; ++i) {
    const std::uint8_t* row = m.bitmap + static_cast<std::size_t>(i) * static_cast<std::size_t>(m.pitch);
    std::uint8_t* out = &page.pixels[(static_cast<std::size_t>(y + i - pageTop) * texW_ + x) * 4];
    for (std::int32_t j = 0; j < m.width; ++j, out += 4) {
      if (const std::uint8_t v = row[j]) out[0] = out[1] = out[2] = out[3] = v;
    }
  }
  return true;
}

// Fonts.

void CQzShapeDrawText::layoutFromFonts() {
  fromFonts_ = true;
  QzFtFontFactory* factory = fontFactory();
  if (!factory) return;
  std::lock_guard<std::recursive_mutex> fonts(factory->mutex());
  lineHeight_ = 0.f;
  QzFtFont* prev = nullptr;
  std::uint32_t prevIndex = 0;
  for (char16_t c : text_) {
    if (c == 10 || c == 13 || c == 0x2028) continue;
    const std::uint32_t key = isCjk(c) ? 3u : static_cast<std::uint32_t>(format_) | 1u;
    QzFtFont* font = factory->getOrCreateFont(key);
    if (!font) {
      if (!prev) return;
      font = prev;
    }
    if (font != prev) {
      font->setCharSize(rasterSize());
      font->setStyleBits(format_);
      lineHeight_ = std::max(lineHeight_, static_cast<float>(font->getLineHeight()) / 64.f);
      prev = font;
    }
    std::uint32_t index = 0;
    if (QzFtChar* ch = font->loadFtChar(c, index)) {
      if (glyphTable_.find(c) == glyphTable_.end()) {
        QzGlyphInfo entry;
        ch->serializeOutline(entry.outline, entry.outlineSize);
        entry.glyphIndex = index;
        packGlyph(ch->getMetrics(), entry);
        glyphTable_[c] = std::move(entry);
      }
      if (const std::int32_t k = font->getKerning(prevIndex, index)) kerningTable_[{prevIndex, index}] = k;
    }
    prevIndex = index;
  }
  relayout();
  uploaded_ = false;
  atlasUploaded_ = false;
}

// Glyph data.

void CQzShapeDrawText::getTextInfo(QzTextInfo& info) {
  Lock lock(mutex_);
  info.format = format_;
  info.color = {color_[0], color_[1], color_[2], color_[3]};
  info.size = static_cast<std::int32_t>(size_);
  info.content = utf16ToUtf8(text_);
  std::uint64_t total = 12u * (glyphTable_.size() + kerningTable_.size() + 1);
  for (const auto& [code, g] : glyphTable_) total += g.outlineSize;
  info.fontData.clear();
  if (total > kMaxGlyphPayload) {
    QUIRA_LOG(1, "CQzShapeDrawText::getTextInfo glyph data too large " << total << ", this = " << this);
    return;
  }
  const auto length = static_cast<std::uint32_t>(total);
  std::vector<std::uint8_t> payload(length);
  QuiraByteBuffer out(payload.data(), length);
  out.write(static_cast<std::uint32_t>(lineHeight_ * 65536.f));
  out.write(static_cast<std::uint32_t>(glyphTable_.size()));
  out.write(static_cast<std::uint32_t>(kerningTable_.size()));
  for (const auto& [code, g] : glyphTable_) {
    out.write(code);
    out.write(g.outlineSize);
    if (g.outlineSize) out.write(g.outline.data(), g.outlineSize);
    out.write(g.glyphIndex);
  }
  for (const auto& [pair, k] : kerningTable_) {
    out.write(pair.first);
    out.write(pair.second);
    out.write(k);
  }
  if (out.position_ == 0) return;
  uLongf packed = compressBound(length);
  std::vector<std::uint8_t> buf(packed + 4);
  if (compress(buf.data() + 4, &packed, payload.data(), length) != Z_OK) return;
  buf[0] = static_cast<std::uint8_t>(length >> 24);
  buf[1] = static_cast<std::uint8_t>(length >> 16);
  buf[2] = static_cast<std::uint8_t>(length >> 8);
  buf[3] = static_cast<std::uint8_t>(length);
  Base64Encode(buf.data(), packed + 4, info.fontData);
}

bool CQzShapeDrawText::readGlyphData(const std::string& data, Received& r) {
  auto refuse = [this](const char* why) {
    QUIRA_LOG(1, "CQzShapeDrawText::setTextInfo glyph data refused: " << why << ", this = " << this);
    return false;
  };
  std::vector<std::uint8_t> bytes;
  Base64Decode(data, data.size(), bytes);
  if (bytes.size() < 4) return refuse("short");
  const std::uint32_t length = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | bytes[3];
  if (length < 12 || length > kMaxGlyphPayload) return refuse("length");
  std::vector<std::uint8_t> payload(length);
  uLongf inflated = length;
  if (uncompress(payload.data(), &inflated, bytes.data() + 4, static_cast<uLong>(bytes.size() - 4)) != Z_OK ||
      inflated != length) {
    return refuse("inflate");
  }
  QuiraByteBuffer in(payload.data(), length);
  std::uint32_t lh = 0, g = 0, k = 0;
  in.read(lh);
  in.read(g);
  in.read(k);
  r.lineHeight = static_cast<float>(lh) / 65536.f;
  // Rows under a pixel never advance, and every bitmap would go on the same row; an empty table (an
  // empty text) has no rows to place.
  if ((lh < 65536u && g > 0) || r.lineHeight > static_cast<float>(kPageRows)) return refuse("line height");
  // Every glyph record takes at least 12 bytes, every kerning record exactly 12.
  if ((std::uint64_t{g} + k) * 12u > length - 12u) return refuse("counts");

  QzFtFontFactory* factory = fontFactory();
  QzFtFont* bare = factory ? factory->getOrCreateFont(0) : nullptr;
  if (!bare) {
    QUIRA_LOG(1, "CQzShapeDrawText::setTextInfo get font failed" << ", this = " << this);
    return false;
  }
  std::lock_guard<std::recursive_mutex> fonts(factory->mutex());
  AtlasState trial;
  auto freshState = [&] {
    AtlasState s;
    for (const QzTextureData& p : atlasPages_) s.cursors.emplace_back(p.startX, p.startY);
    return s;
  };
  if (r.clearFirst) {
    trial = freshState();
  } else {
    for (const QzTextureData& p : atlasPages_) trial.cursors.emplace_back(p.cursorX, p.cursorY);
    trial.currentPage = currentPage_;
  }
  const float keepLineHeight = lineHeight_;
  lineHeight_ = r.lineHeight;  // the placement below follows the received rows
  // A sender's bitmaps all lie in its atlas: what the records render together never exceeds what a
  // full atlas holds, whatever the number of records.
  const std::uint64_t atlasPixels = std::uint64_t{gMaxPages} * texW_ * kPageRows;
  std::uint64_t rendered = 0;
  std::uint32_t lastCode = 0;
  bool ok = true;
  for (std::uint32_t i = 0; i < g && ok; ++i) {
    ReceivedGlyph rg;
    std::uint32_t n = 0;
    if (!in.read(rg.code) || !in.read(n) || n > in.capacity_ - in.position_) {
      ok = refuse("glyph record");
      break;
    }
    // The table is written in ascending code order, one record per code.
    if (i > 0 && rg.code <= lastCode) {
      ok = refuse("glyph codes repeated or out of order");
      break;
    }
    lastCode = rg.code;
    const std::uint8_t* blob = in.data_ + in.position_;
    in.position_ += n;
    if (!in.read(rg.glyphIndex)) {
      ok = refuse("glyph record");
      break;
    }
    // The table's keys are UTF-16 code units: a code past them names no character of any text.
    if (rg.code > 0xFFFF) continue;
    QzFtChar* ch = bare->getChar(static_cast<std::uint16_t>(rg.code));
    if (!ch) continue;
    if (n > 0 && ch->setCharOutline(blob, n) != 0) {
      ok = refuse("outline");
      break;
    }
    const QzFtCharMetrics m = ch->getMetrics();
    rg.width = m.width;
    rg.rows = m.rows;
    rg.left = m.left;
    rg.top = m.top;
    rg.advance = m.advance;
    // A bitmap that fits no page refuses the record; one that does not fit where it would go is
    // left out of the atlas as the packer does with local glyphs.
    if (m.width > static_cast<std::int32_t>(texW_) - 4 || m.rows > kPageRows - 2) {
      ok = refuse("bitmap does not fit the page");
      break;
    }
    rendered += static_cast<std::uint64_t>(std::max(m.width, 0)) * static_cast<std::uint64_t>(std::max(m.rows, 0));
    if (rendered > atlasPixels) {
      ok = refuse("bitmaps past what the atlas holds");
      break;
    }
    std::int32_t x = 0, y = 0;
    int place = placeGlyph(trial, m.width, m.rows, x, y);
    if (place == kPagesFull) {
      // Past the page cap: the received table alone goes into a cleared atlas, when it fits there.
      if (r.clearFirst) {
        ok = refuse("atlas full");
        break;
      }
      r.clearFirst = true;
      trial = freshState();
      for (const ReceivedGlyph& done : r.glyphs) placeGlyph(trial, done.width, done.rows, x, y);
      place = placeGlyph(trial, m.width, m.rows, x, y);
      if (place == kPagesFull) {
        ok = refuse("atlas full");
        break;
      }
    }
    // A bitmap that is not placed is never copied into the atlas: it is not kept either.
    if (place == kPlaced && m.bitmap && m.pitch >= m.width) {
      rg.coverage.resize(static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.rows));
      for (std::int32_t row = 0; row < m.rows; ++row) {
        std::copy_n(m.bitmap + static_cast<std::size_t>(row) * static_cast<std::size_t>(m.pitch), m.width,
                    rg.coverage.begin() + static_cast<std::ptrdiff_t>(row) * m.width);
      }
    }
    r.glyphs.push_back(std::move(rg));
  }
  lineHeight_ = keepLineHeight;
  if (!ok) return false;
  for (std::uint32_t i = 0; i < k; ++i) {
    std::uint32_t left = 0, right = 0;
    std::int32_t kern = 0;
    if (!in.read(left) || !in.read(right) || !in.read(kern)) return refuse("kerning record");
    r.kerning.push_back({{left, right}, kern});
  }
  return true;
}

void CQzShapeDrawText::applyReceived(Received& r) {
  if (r.clearFirst) clearAtlas();
  lineHeight_ = r.lineHeight;
  for (ReceivedGlyph& rg : r.glyphs) {
    QzFtCharMetrics m;
    m.bitmap = rg.coverage.empty() ? nullptr : rg.coverage.data();
    m.width = rg.width;
    m.rows = rg.rows;
    m.pitch = rg.width;
    m.left = rg.left;
    m.top = rg.top;
    m.advance = rg.advance;
    QzGlyphInfo entry;
    entry.glyphIndex = rg.glyphIndex;
    packGlyph(m, entry);
    glyphTable_[rg.code] = std::move(entry);
  }
  for (const auto& [pair, kern] : r.kerning) kerningTable_[pair] = kern;
}

// Text and style.

void CQzShapeDrawText::setText(const char* text, std::size_t length) {
  Lock lock(mutex_);
  try {
    text_ = length ? utf8ToUtf16(std::string(text, length)) : std::u16string();
  } catch (const std::exception&) {
    QUIRA_LOG(1, "CQzShapeDrawText::setText invalid UTF-8, this = " << this);
    return;
  }
  layoutFromFonts();
}

void CQzShapeDrawText::setTextStyle(const QzTextInfo& style) {
  Lock lock(mutex_);
  const auto size = static_cast<std::uint32_t>(style.size);
  const bool same = style.format == format_ && size == size_ && fromFonts_;
  if (!same) clearAtlas();
  format_ = style.format;
  color_[0] = style.color.r;
  color_[1] = style.color.g;
  color_[2] = style.color.b;
  color_[3] = style.color.a;
  size_ = size;
  glyphScale_ = glyphScaleFor(size_);
  if (!same) layoutFromFonts();
}

void CQzShapeDrawText::getTextStyle(QzTextInfo& style) {
  Lock lock(mutex_);
  style.format = format_;
  style.color = {color_[0], color_[1], color_[2], color_[3]};
  style.size = static_cast<std::int32_t>(size_);
}

void CQzShapeDrawText::setTextInfo(const QzTextInfo& info) {
  Lock lock(mutex_);
  // Nothing is applied before the whole record has been checked: a refused record keeps the text.
  std::u16string text;
  try {
    text = utf8ToUtf16(info.content);
  } catch (const std::exception&) {
    QUIRA_LOG(1, "CQzShapeDrawText::setTextInfo invalid UTF-8, this = " << this);
    return;
  }
  const auto size = static_cast<std::uint32_t>(info.size);
  const bool restyle = info.format != format_ || size != size_;
  const bool received = !fromFonts_ && !info.fontData.empty();
  Received r;
  if (received) {
    const std::uint32_t keepSize = size_;
    const float keepScale = glyphScale_;
    size_ = size;  // offsets and rows follow the record's size
    glyphScale_ = glyphScaleFor(size);
    r.clearFirst = restyle;
    const bool ok = readGlyphData(info.fontData, r);
    size_ = keepSize;
    glyphScale_ = keepScale;
    if (!ok) return;
  }
  if (restyle) clearAtlas();
  format_ = info.format;
  color_[0] = info.color.r;
  color_[1] = info.color.g;
  color_[2] = info.color.b;
  color_[3] = info.color.a;
  size_ = size;
  glyphScale_ = glyphScaleFor(size_);
  text_ = std::move(text);
  if (!received) {
    layoutFromFonts();
    return;
  }
  r.clearFirst = r.clearFirst && !restyle;
  applyReceived(r);
  relayout();
  uploaded_ = false;
  atlasUploaded_ = false;
}

// Layout.

void CQzShapeDrawText::setCorners(QzPoint a, QzPoint b) {
  Lock lock(mutex_);
  x1_ = a.x;
  y1_ = a.y;
  x2_ = b.x;
  y2_ = b.y;
  if (a.y > b.y) {
    y1_ = b.y;
    y2_ = a.y;
  }
  relayout();
  uploaded_ = false;
  atlasUploaded_ = false;
}

void CQzShapeDrawText::relayout() {
  Lock lock(mutex_);
  lines_.clear();
  breakTextLines();
}

void CQzShapeDrawText::breakTextLines() {
  const float r = renderScale();
  const float limit = r * std::max(static_cast<float>(size_), std::fabs(x2_ - x1_));
  const auto n = static_cast<std::int64_t>(text_.size());
  std::int64_t e = 0, m = 0, lastStart = 0;
  float w = 0.f, y = 0.f;
  std::uint32_t prevClass = 4;
  char16_t prevCode = 0;
  bool wrapped = false;
  textWidth_ = 0.f;
  auto emit = [&](std::int64_t from, std::int64_t to) {
    from = std::min(from, n);
    to = std::clamp(to, from, n);
    lines_.push_back({text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)), 0.f, y});
  };
  for (std::int64_t l = 0; l < n; ++l) {
    if (!lines_.empty() && e <= lastStart) {
      QUIRA_LOG(1, "CQzShapeDrawText::breakTextLines breakline error " << utf16ToUtf8(text_) << ", this = " << this);
      break;
    }
    const char16_t c = text_[static_cast<std::size_t>(l)];
    const std::uint32_t k = classifyChar(c);
    if ((k & 0xFF) == 8) {
      if (!((c == 10 && prevCode == 13) || (c == 13 && prevCode == 10))) {
        emit(e, l);
        textWidth_ = std::max(textWidth_, w);
        lastStart = e;
        e = l + 1;
        w = 0.f;
        y += lineHeight_ * glyphScale_;
      }
      prevClass = 4;
      prevCode = c;
      continue;
    }
    const std::uint32_t base = k & 0xFF, prevBase = prevClass & 0xFF;
    if (base == 4) m = l;
    else if (base == 2) {
      if (!(k & 0x100)) m = l;
    } else if (prevBase == 2 || prevBase == 4) {
      m = l;
    }
    w += static_cast<float>(glyphTable_[c].advance) * glyphScale_;
    if (w > limit && m <= l) {
      wrapped = true;
      // A break point left of the line's start (a word already cut once) is none inside the line.
      const std::int64_t v = l == e ? -1 : (m <= e ? 0 : l - m);
      emit(e, l - v);
      textWidth_ = std::max(textWidth_, w);
      lastStart = e;
      e = l - v;
      l = l - v - 1;
      w = 0.f;
      y += lineHeight_ * glyphScale_;
    }
    prevClass = k;
    prevCode = l >= 0 ? text_[static_cast<std::size_t>(l)] : 0;
  }
  emit(e, n);
  float width = wrapped ? std::max(std::fabs(x2_ - x1_), static_cast<float>(size_))
                        : std::max(textWidth_, w) / r + 2.f;
  textWidth_ = std::trunc(width + 0.5f);
  textHeight_ = (lineHeight_ * glyphScale_ + y) / r;
  // The rectangle the quads cover: left of x1 exactly when the box was opened leftwards.
  const QzRect drawn = x1_ > x2_ ? QzRect{x1_ - textWidth_, y1_, x1_, y1_ + textHeight_}
                                 : QzRect{x1_, y1_, x1_ + textWidth_, y1_ + textHeight_};
  if (notifier_) notifier_->onDrawnRect(drawn);
}

void CQzShapeDrawText::drawTextRow(const QzTextLine& line) {
  QUIRA_LOG(5, "CQzShapeDrawText::drawTextRow textStr len = " << line.text.size() << ", this = " << this);
  const float r = renderScale(), s = glyphScale_;
  float pen = 2.f * r + line.x;
  std::uint32_t prevIndex = 0;
  const float tw = static_cast<float>(texW_), th = static_cast<float>(texH_);
  for (char16_t c : line.text) {
    const QzGlyphInfo& g = glyphTable_[c];
    auto kern = kerningTable_.find({prevIndex, g.glyphIndex});
    if (kern != kerningTable_.end()) pen += static_cast<float>(kern->second) / 64.f * s;
    const float qw = (static_cast<float>(g.right - g.left) * s + 2.f) / r;
    const float qh = (static_cast<float>(g.bottom - g.top) * s + 2.f) / r;
    const float xa = (static_cast<float>(g.bearingX) * s + pen - 1.f) / r;
    float a = 0, b = 0;
    if (x1_ > x2_) {
      a = x1_ - xa;
      b = a - qw;
    } else {
      a = x1_ + xa;
      b = a + qw;
    }
    const float t = (static_cast<float>(g.offsetY) * s + line.y - 1.f) / r + y1_;
    const float bt = t + qh;
    const float uL = static_cast<float>(g.left - 1) / tw, uR = static_cast<float>(g.right + 1) / tw;
    const float vT = static_cast<float>(g.top - 1) / th, vB = static_cast<float>(g.bottom + 1) / th;
    addPosition(a, t);
    addPosition(b, t);
    addPosition(a, bt);
    addPosition(a, bt);
    addPosition(b, t);
    addPosition(b, bt);
    for (float v : {uL, vT, uR, vT, uL, vB, uL, vB, uR, vT, uR, vB}) texCoords_.push_back(v);
    pen += static_cast<float>(g.advance) * s;
    prevIndex = g.glyphIndex;
  }
}

bool CQzShapeDrawText::buildVertices() {
  positions_.clear();
  texCoords_.clear();
  for (const QzTextLine& line : lines_) drawTextRow(line);
  const bool hFlip = view_ && view_->hFlip;
  if (hFlip && x2_ > x1_) {
    for (std::size_t i = 0; i < positions_.size(); i += 3) positions_[i] = 2.f * x1_ + textWidth_ - positions_[i];
  } else if (!hFlip && x1_ > x2_) {
    for (std::size_t i = 0; i < positions_.size(); i += 3) positions_[i] = 2.f * x1_ - textWidth_ - positions_[i];
  }
  return !positions_.empty();
}

bool CQzShapeDrawText::buildQuads() {
  Lock lock(mutex_);
  return buildVertices();
}

// GL.

void CQzShapeDrawText::setupDraw() {
  createGLObjects();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (maxSize >= kPageRows && static_cast<std::uint32_t>(maxSize / kPageRows) < gMaxPages) {
    setMaxTexturePages(static_cast<std::uint32_t>(maxSize / kPageRows));
  }
  if (needsNewTexture_ && atlasTexture_) {
    glDeleteTextures(1, &atlasTexture_);
    atlasTexture_ = 0;
    QUIRA_LOG(3, "CQzShapeDrawText::setupDraw delete texture texW_=" << texW_ << ",texH_=" << texH_);
  }
  if (!atlasTexture_) {
    glGenTextures(1, &atlasTexture_);
    glBindTexture(GL_TEXTURE_2D, atlasTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(texW_), static_cast<GLsizei>(texH_), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textureH_ = texH_;
    atlasUploaded_ = false;
  }
  needsNewTexture_ = false;
}

bool CQzShapeDrawText::prepareDraw(bool force) {
  if (!force && uploaded_) return true;
  setupDraw();
  Lock lock(mutex_);
  if (!buildVertices()) return false;
  uploadVertices();
  uploaded_ = true;
  return true;
}

void CQzShapeDrawText::draw(QzGLShader* shader) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  if (!prepareDraw(false)) return;
  if (!atlasUploaded_) {
    if (atlasPages_.empty()) return;
    glBindTexture(GL_TEXTURE_2D, atlasTexture_);
    for (std::size_t i = 0; i < atlasPages_.size() && (i + 1) * kPageRows <= textureH_; ++i) {
      QzTextureData& page = atlasPages_[i];
      if (page.pixels.empty()) page.pixels.assign(pageBytes_, 0);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(i * kPageRows), 2048, kPageRows, GL_RGBA,
                      GL_UNSIGNED_BYTE, page.pixels.data());
    }
    atlasUploaded_ = true;
  }
  if (GLenum e = glGetError()) {
    QUIRA_LOG(1, "CQzShapeDrawText::draw prepareDraw gl error " << e << ", this = " << this);
    uploaded_ = false;
    atlasUploaded_ = false;
    return;
  }
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindVertexArray(vao_);
  if (GLenum e = glGetError()) QUIRA_LOG(1, "CQzShapeDrawText::draw useProgram gl error " << e << ", this = " << this);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlasTexture_);
  glUniform1i(glGetUniformLocation(program_, "tex"), 0);
  glUniform4fv(glGetUniformLocation(program_, "innerColor"), 1, color_);
  glUniform1i(glGetUniformLocation(program_, "type"), 3);
  glUniformMatrix4fv(glGetUniformLocation(program_, "rotMat"), 1, GL_FALSE, rotMat_);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions_.size() / 3));
  glBindVertexArray(0);
  if (GLenum e = glGetError()) {
    QUIRA_LOG(1, "CQzShapeDrawText::draw glDrawArrays gl error " << e << ", this = " << this);
  }
}

void CQzShapeDrawText::releaseGL() {
  Lock lock(mutex_);
  if (atlasTexture_) glDeleteTextures(1, &atlasTexture_);
  atlasTexture_ = 0;
  textureH_ = 0;
  texCoords_.clear();
  atlasUploaded_ = false;
  CQzShapeDrawBase::releaseGL();
}

// Text shape.

CQzShapeText::CQzShapeText(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeBase(id, pageId, owner) {
  points_.resize(2);
  drawer_ = new CQzShapeDrawText();
  drawer_->setNotifier(this);
}

void CQzShapeText::getShapeInfo(QzShapeInfo& info) {
  info.type = 7;
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapeText::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::beginDraw(p);
  points_[0] = points_[1] = p;
  drawer_->setCorners(p, p);
}

void CQzShapeText::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::dragTo(p);
  points_[1] = p;
  drawer_->setCorners(points_[0], points_[1]);
}

void CQzShapeText::setPoints(const std::vector<float>& list) {
  if (list.size() < 4) return;
  CQzShapeBase::setPoints(list);
  drawer_->setCorners(points_[0], points_[1]);
}

void CQzShapeText::setRegion(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  points_[0] = a;
  points_[1] = b;
  region_ = {a.x, a.y, b.x, b.y};
  if (region_.left > region_.right) std::swap(region_.left, region_.right);
  drawer_->setCorners(a, b);
  reportRegion();
}

void CQzShapeText::getRegion(QzRect& view) {
  QzPoint a{region_.left, drawnRect_.top}, b{region_.right, drawnRect_.bottom};
  pageToView(a);
  pageToView(b);
  view = {a.x, a.y, b.x, b.y};
  if (view.left > view.right) std::swap(view.left, view.right);
}

bool CQzShapeText::hitTest(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  return p.x >= drawnRect_.left && p.x <= drawnRect_.right && p.y >= drawnRect_.top && p.y <= drawnRect_.bottom;
}

bool CQzShapeText::isInRect(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  return drawnRect_.left >= std::min(a.x, b.x) && drawnRect_.right <= std::max(a.x, b.x) && drawnRect_.top >= a.y &&
         drawnRect_.bottom <= b.y;
}

void CQzShapeText::setText(const char* utf8, std::size_t length) {
  if (drawer_) drawer_->setText(utf8, length);
}

void CQzShapeText::setTextStyle(const QzTextInfo& style) {
  if (drawer_) drawer_->setTextStyle(style);
}

void CQzShapeText::getTextStyle(QzTextInfo& style) {
  if (!drawer_) return;
  drawer_->getTextStyle(style);
  const float scale = view_ ? view_->scale : 1.f;
  style.size = static_cast<std::int32_t>(static_cast<float>(style.size) * scale + 0.5f);
}

void CQzShapeText::setTextInfo(const QzTextInfo& info) {
  if (drawer_) drawer_->setTextInfo(info);
}

void CQzShapeText::getTextInfo(QzTextInfo& info) {
  if (drawer_) drawer_->getTextInfo(info);
}

void CQzShapeText::onDrawnRect(const QzRect& rect) {
  drawnRect_ = rect;
  region_.bottom = rect.bottom;
}

}  // namespace quira
