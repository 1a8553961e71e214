#include "quira/QzFtFont.h"

#include <windows.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "quira/QuiraByteBuffer.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {

std::string programFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

int screenDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

// Font file table.

QzFtFontConfig::QzFtFontConfig(std::string folder, int dpi) : folder_(std::move(folder)), dpi_(dpi) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  regular_ = resolveFontPath(folder_, "arial.ttf");
  bold_ = resolveFontPath(folder_, "arialbd.ttf");
  if (bold_.empty()) bold_ = regular_;
  italic_ = resolveFontPath(folder_, "ariali.ttf");
  if (italic_.empty()) italic_ = regular_;
  boldItalic_ = resolveFontPath(folder_, "arialbi.ttf");
  if (boldItalic_.empty()) boldItalic_ = regular_;
  cjk_ = resolveFontPath(folder_, "msyh.ttc");
  if (cjk_.empty()) cjk_ = resolveFontPath(folder_, "msyh.ttf");
}

const QzFtFontConfig& QzFtFontConfig::instance() {
  // A function-local static: filled once even when two controllers start at the same time.
  static const QzFtFontConfig config = [] {
    const char* dir = std::getenv("QUIRA_WB_FONT_DIR");
    return QzFtFontConfig(dir && *dir ? std::string(dir) : programFolder() + "fonts/", screenDpi());
  }();
  return config;
}

std::string QzFtFontConfig::resolveFontPath(const std::string& folder, const std::string& name) {
  std::string path = folder + name;
  std::ifstream f(path, std::ios::binary);
  return f.is_open() ? path : std::string();
}

std::string QzFtFontConfig::fontPath(std::uint32_t key) const {
  switch (key & 0xFFF) {
    case 1:
      switch (key & 0xF000) {
        case 0x1000: return italic_;
        case 0x2000: return bold_;
        case 0x3000: return boldItalic_;
        default: return regular_;
      }
    case 3: return cjk_;
    default: return {};
  }
}

// Character.

QzFtChar::~QzFtChar() { release(); }

void QzFtChar::release() {
  if (glyph_) FT_Done_Glyph(glyph_);
  glyph_ = nullptr;
  if (hasOutline_) FT_Outline_Done(library_, &outline_);
  hasOutline_ = false;
  outline_ = {};
  metrics_ = {};
}

bool QzFtChar::takeBitmap() {
  const auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph_);
  metrics_.bitmap = bg->bitmap.buffer;
  metrics_.width = static_cast<std::int32_t>(bg->bitmap.width);
  metrics_.rows = static_cast<std::int32_t>(bg->bitmap.rows);
  metrics_.pitch = bg->bitmap.pitch;
  metrics_.left = bg->left;
  metrics_.top = bg->top;
  return true;
}

bool QzFtChar::init(FT_Library library, FT_GlyphSlot slot, std::uint16_t code) {
  library_ = library;
  code_ = code;
  return init(slot);
}

bool QzFtChar::init(FT_GlyphSlot slot) {
  release();
  FT_Error e = FT_Outline_New(library_, static_cast<FT_UInt>(slot->outline.n_points), slot->outline.n_contours,
                              &outline_);
  if (e) {
    QUIRA_LOG(1, "QzFtChar::init(slot) FT_Outline_New error " << e << ", this = " << this);
    return false;
  }
  hasOutline_ = true;
  if ((e = FT_Outline_Copy(&slot->outline, &outline_)) != 0) {
    QUIRA_LOG(1, "QzFtChar::init(slot) FT_Outline_Copy error " << e << ", this = " << this);
    return false;
  }
  if ((e = FT_Get_Glyph(slot, &glyph_)) != 0) {
    glyph_ = nullptr;
    QUIRA_LOG(1, "QzFtChar::init(slot) error " << e << ", this = " << this);
    return false;
  }
  if (FT_Glyph_To_Bitmap(&glyph_, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
    QUIRA_LOG(1, "QzFtChar::init(slot) convert to bitmap failed" << ", this = " << this);
    return false;
  }
  takeBitmap();
  metrics_.advance = static_cast<std::int32_t>(slot->advance.x >> 6);
  return true;
}

bool QzFtChar::init(FT_Library library, std::uint16_t code) {
  library_ = library;
  code_ = code;
  release();
  FT_Error e = FT_New_Glyph(library_, FT_GLYPH_FORMAT_OUTLINE, &glyph_);
  if (e) {
    glyph_ = nullptr;
    QUIRA_LOG(1, "QzFtChar::init(library) error " << e << ", this = " << this);
    return false;
  }
  if ((e = FT_Outline_New(library_, 0, 0, &outline_)) != 0) {
    QUIRA_LOG(1, "QzFtChar::init(library) FT_Outline_New error " << e << ", this = " << this);
    return false;
  }
  hasOutline_ = true;
  return true;
}

int QzFtChar::setCharOutline(const std::uint8_t* blob, std::uint32_t length) {
  // The blob comes from other participants: it is checked whole before anything is replaced.
  QuiraByteBuffer in(const_cast<std::uint8_t*>(blob), blob ? length : 0);
  std::uint32_t flags = 0;
  std::int16_t c = 0, p = 0;
  if (!blob || !in.read(flags) || !in.read(c) || !in.read(p) || c < 0 || p < 0 || c > p ||
      length != 12u + 2u * static_cast<std::uint32_t>(c) + 5u * static_cast<std::uint32_t>(p)) {
    QUIRA_LOG(1, "QzFtChar::setCharOutline bad outline, length = " << length << ", this = " << this);
    return -2;
  }
  std::vector<short> ends(static_cast<std::size_t>(c));
  for (short& end : ends) in.read(reinterpret_cast<std::int16_t&>(end));
  std::vector<FT_Vector> points(static_cast<std::size_t>(p));
  std::vector<char> tags(static_cast<std::size_t>(p));
  for (int i = 0; i < p; ++i) {
    std::int16_t x = 0, y = 0;
    std::uint8_t tag = 0;
    in.read(x);
    in.read(y);
    in.read(tag);
    points[static_cast<std::size_t>(i)] = {x, y};
    tags[static_cast<std::size_t>(i)] = static_cast<char>(tag);
  }
  std::int32_t advance = 0;
  in.read(advance);

  FT_Glyph glyph = nullptr;
  FT_Error e = FT_New_Glyph(library_, FT_GLYPH_FORMAT_OUTLINE, &glyph);
  if (e) {
    QUIRA_LOG(1, "QzFtChar::setCharOutline error " << e << ", this = " << this);
    return -3;
  }
  FT_Outline& o = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
  if ((e = FT_Outline_New(library_, static_cast<FT_UInt>(p), c, &o)) != 0) {
    FT_Done_Glyph(glyph);
    QUIRA_LOG(1, "QzFtChar::setCharOutline error " << e << ", this = " << this);
    return -3;
  }
  // The arrays stay FreeType's to free whatever flags the sender wrote.
  o.flags = static_cast<int>((flags & ~static_cast<std::uint32_t>(FT_OUTLINE_OWNER)) | FT_OUTLINE_OWNER);
  std::copy(ends.begin(), ends.end(), o.contours);
  std::copy(points.begin(), points.end(), o.points);
  std::copy(tags.begin(), tags.end(), o.tags);
  if ((e = FT_Outline_Check(&o)) != 0 || (e = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1)) != 0) {
    FT_Done_Glyph(glyph);
    QUIRA_LOG(1, "QzFtChar::setCharOutline error " << e << ", this = " << this);
    return -2;
  }
  release();
  glyph_ = glyph;
  takeBitmap();
  metrics_.advance = advance;
  return 0;
}

void QzFtChar::serializeOutline(std::vector<std::uint8_t>& bytes, std::uint32_t& length) const {
  const std::int16_t c = hasOutline_ ? outline_.n_contours : 0;
  const std::int16_t p = hasOutline_ ? static_cast<std::int16_t>(outline_.n_points) : 0;
  length = 12u + 2u * static_cast<std::uint32_t>(c) + 5u * static_cast<std::uint32_t>(p);
  bytes.assign(length, 0);
  QuiraByteBuffer out(bytes.data(), length);
  out.write(static_cast<std::uint32_t>(hasOutline_ ? outline_.flags : 0));
  out.write(c);
  out.write(p);
  for (int i = 0; i < c; ++i) out.write(static_cast<std::int16_t>(outline_.contours[i]));
  for (int i = 0; i < p; ++i) {
    // 26.6 coordinates cut to 16 bits: exact within 512 pixels of the origin.
    out.write(static_cast<std::int16_t>(outline_.points[i].x));
    out.write(static_cast<std::int16_t>(outline_.points[i].y));
    out.write(static_cast<std::uint8_t>(outline_.tags[i]));
  }
  out.write(metrics_.advance);
}

// Font.

QzFtFont::~QzFtFont() {
  chars_.clear();
  if (face_) FT_Done_Face(face_);
}

bool QzFtFont::getFont(FT_Library library, const std::string& path, int dpi) {
  library_ = library;
  dpi_ = dpi;
  if (path.empty()) return true;
  const FT_Error e = library ? FT_New_Face(library, path.c_str(), 0, &face_) : FT_Err_Invalid_Library_Handle;
  if (e) {
    face_ = nullptr;
    QUIRA_LOG(1, "QzFtFont::getFont FT_New_Face error " << e << ", this = " << this);
    return false;
  }
  return true;
}

void QzFtFont::setCharSize(std::uint32_t points) {
  if (!face_) return;
  const auto size = static_cast<FT_F26Dot6>(points) * 64;
  FT_Set_Char_Size(face_, size, size, static_cast<FT_UInt>(dpi_), static_cast<FT_UInt>(dpi_));
}

std::int32_t QzFtFont::getLineHeight() const {
  return face_ ? static_cast<std::int32_t>(face_->size->metrics.height) : 0;
}

std::int32_t QzFtFont::getKerning(std::uint32_t left, std::uint32_t right) const {
  if (!face_) return 0;
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(face_, left, right, FT_KERNING_DEFAULT, &k)) return 0;
  return static_cast<std::int32_t>(k.x);
}

QzFtChar* QzFtFont::loadFtChar(std::uint16_t code, std::uint32_t& glyphIndex) {
  glyphIndex = face_ ? FT_Get_Char_Index(face_, code) : 0;
  if (glyphIndex == 0) QUIRA_LOG(2, "QzFtFont::loadFtChar index = 0, ch = " << code << ", this = " << this);
  if (!face_ || FT_Load_Glyph(face_, glyphIndex, FT_LOAD_DEFAULT)) return nullptr;
  FT_GlyphSlot slot = face_->glyph;
  if ((style_ & 0x2000) && !(face_->style_flags & FT_STYLE_FLAG_BOLD)) FT_Outline_Embolden(&slot->outline, 64);
  if ((style_ & 0x1000) && !(face_->style_flags & FT_STYLE_FLAG_ITALIC)) {
    FT_Matrix slant{0x10000, 0x4000, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &slant);
  }
  auto it = chars_.find(code);
  if (it != chars_.end()) {
    it->second->init(slot);
    return it->second.get();
  }
  auto ch = std::make_unique<QzFtChar>();
  if (!ch->init(library_, slot, code)) return nullptr;
  return (chars_[code] = std::move(ch)).get();
}

QzFtChar* QzFtFont::getChar(std::uint16_t code) {
  auto it = chars_.find(code);
  if (it != chars_.end()) return it->second.get();
  auto ch = std::make_unique<QzFtChar>();
  if (!ch->init(library_, code)) return nullptr;
  return (chars_[code] = std::move(ch)).get();
}

// Factory.

QzFtFontFactory::QzFtFontFactory(const QzFtFontConfig* config)
    : config_(config ? config : &QzFtFontConfig::instance()) {
  if (const FT_Error e = FT_Init_FreeType(&library_)) {
    library_ = nullptr;
    QUIRA_LOG(1, "QzFtFontFactory::QzFtFontFactory FT_Init_FreeType error " << e << ", this = " << this);
  }
}

QzFtFontFactory::~QzFtFontFactory() {
  fonts_.clear();
  if (library_) FT_Done_FreeType(library_);
}

QzFtFont* QzFtFontFactory::getOrCreateFont(std::uint32_t key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = fonts_.find(key);
  return it != fonts_.end() ? it->second.get() : createFont(key);
}

QzFtFont* QzFtFontFactory::createFont(std::uint32_t key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string path = config_->fontPath(key);
  QUIRA_LOG(3, "QzFtFontFactory::createFont " << path);
  auto font = std::make_unique<QzFtFont>();
  if (!font->getFont(library_, path, config_->dpi())) return nullptr;
  return (fonts_[key] = std::move(font)).get();
}

}  // namespace quira
