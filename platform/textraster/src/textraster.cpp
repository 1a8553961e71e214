#include "textraster/textraster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace qev::textraster {

namespace {

// The glyph cache of a font keeps at most this many glyphs and bytes (coverage and tables): the
// UI's texts in a few languages fit many times over, while text from outside cannot grow it
// further. Past the bound, glyphs not used lately are let go and loaded again when asked for.
constexpr std::size_t kCacheGlyphs = 4096;
constexpr std::size_t kCacheBytes = std::size_t{8} << 20;

// ---- Faces ----

// A face file of the Debian font packages, relative to the font folder.
struct FaceFile {
  const char* path;
  const char* package;
  int index;  // face in a collection
};

enum Style { kRegular, kBold, kOblique, kBoldOblique };

struct Family {
  const char* names[8];  // lower case; the first family takes every name no other has
  FaceFile styles[4];    // regular, bold, oblique, bold oblique
};

constexpr FaceFile kCjkFace{"truetype/wqy/wqy-zenhei.ttc", "fonts-wqy-zenhei", 0};

const Family kFamilies[] = {
    {{"dejavu sans", "sans", "sans-serif", "microsoft yahei", "arial", "tahoma", "segoe ui", nullptr},
     {{"truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core", 0},
      {"truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core", 0},
      {"truetype/dejavu/DejaVuSans-Oblique.ttf", "fonts-dejavu-extra", 0},
      {"truetype/dejavu/DejaVuSans-BoldOblique.ttf", "fonts-dejavu-extra", 0}}},
    {{"dejavu serif", "serif", "times new roman", "times", "georgia", nullptr},
     {{"truetype/dejavu/DejaVuSerif.ttf", "fonts-dejavu-core", 0},
      {"truetype/dejavu/DejaVuSerif-Bold.ttf", "fonts-dejavu-core", 0},
      {"truetype/dejavu/DejaVuSerif-Italic.ttf", "fonts-dejavu-extra", 0},
      {"truetype/dejavu/DejaVuSerif-BoldItalic.ttf", "fonts-dejavu-extra", 0}}},
    {{"dejavu sans mono", "monospace", "mono", "consolas", "courier new", "courier", "lucida console", nullptr},
     {{"truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core", 0},
      {"truetype/dejavu/DejaVuSansMono-Bold.ttf", "fonts-dejavu-core", 0},
      {"truetype/dejavu/DejaVuSansMono-Oblique.ttf", "fonts-dejavu-extra", 0},
      {"truetype/dejavu/DejaVuSansMono-BoldOblique.ttf", "fonts-dejavu-extra", 0}}},
};

int FamilyOf(const std::string& name) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  lower.erase(0, lower.find_first_not_of(' '));
  while (!lower.empty() && lower.back() == ' ') lower.pop_back();
  for (int f = 1; f < int(std::size(kFamilies)); ++f)
    for (const char* n : kFamilies[f].names)
      if (n && lower == n) return f;
  return 0;
}

// Whether this thread holds the registry's lock (see RegistryLock).
thread_local bool t_holdsRegistry = false;

// An open face. FreeType faces are not thread-safe: every use holds the registry's lock, its end
// too (FreeType wants FT_Done_Face and FT_New_Face of one library under one lock), whichever
// thread lets the last holder go.
struct Face {
  FT_Face face = nullptr;
  ~Face();
};

class FontImpl;

// The process's FreeType library, open faces and fonts, under one lock.
struct Registry {
  std::mutex mu;
  FT_Library lib = nullptr;
  std::string folder = "/usr/share/fonts";
  std::map<std::pair<std::string, int>, std::shared_ptr<Face>> faces;  // by path and index
  std::map<std::tuple<int, int, int, bool>, std::shared_ptr<const FontImpl>> fonts;
};

Registry& R() {
  static auto* r = new Registry();  // never destroyed: fonts may be held past exit handlers
  return *r;
}

// The registry's lock, marked for this thread so that a face whose end comes while it is held
// (a folder change dropping the last holder) does not take it again.
class RegistryLock {
 public:
  RegistryLock() : lock_(R().mu) { t_holdsRegistry = true; }
  ~RegistryLock() { t_holdsRegistry = false; }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

Face::~Face() {
  if (!face) return;
  if (t_holdsRegistry) {
    FT_Done_Face(face);
  } else {
    RegistryLock lock;
    FT_Done_Face(face);
  }
}

// Opens (or finds) a face file under the registry's lock.
std::shared_ptr<Face> OpenFaceLocked(const FaceFile& file, std::string* why) {
  Registry& r = R();
  if (!r.lib && FT_Init_FreeType(&r.lib) != 0) {
    r.lib = nullptr;
    if (why) *why = "FreeType cannot start";
    return nullptr;
  }
  const std::string path = r.folder + "/" + file.path;
  auto key = std::make_pair(path, file.index);
  if (auto it = r.faces.find(key); it != r.faces.end()) return it->second;
  auto face = std::make_shared<Face>();
  if (FT_New_Face(r.lib, path.c_str(), file.index, &face->face) != 0) {
    face->face = nullptr;
    if (why) *why = "font file " + path + " cannot be opened (it comes with the Debian package " + file.package + ")";
    return nullptr;
  }
  r.faces[key] = face;
  return face;
}

// ---- Text classes ----

// Blanks a line may break after (not the no-break space).
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; }

bool IsCjk(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Characters that do not begin a line, and that do not end one.
bool NoLineStart(char32_t c) {
  static const std::u32string_view set = U",.;:!?)]}%\u3001\u3002\uFF0C\uFF0E\uFF1B\uFF1A\uFF01\uFF1F\uFF09\u3011\u300B\u300D\u300F\u3009\u201D\u2019\u30FB\u30FC\u3015\uFF5D";
  return set.find(c) != std::u32string_view::npos;
}
bool NoLineEnd(char32_t c) {
  static const std::u32string_view set = U"([{\uFF08\u3010\u300A\u300C\u300E\u3008\u201C\u2018\u3014\uFF5B";
  return set.find(c) != std::u32string_view::npos;
}

// May a line break before text[i] (0 < i < size)?
bool BreakBefore(std::wstring_view text, size_t i) {
  const char32_t prev = char32_t(text[i - 1]), cur = char32_t(text[i]);
  if (IsBlank(wchar_t(cur))) return false;  // blanks stay at the end of the line before
  if (IsBlank(wchar_t(prev))) return true;
  return (IsCjk(prev) || IsCjk(cur)) && !NoLineStart(cur) && !NoLineEnd(prev);
}

// ---- The font ----

class FontImpl final : public Font {
 public:
  // Bold and italic are the primary face's own; the CJK face has one style and is made bold or
  // oblique from its outline.
  FontImpl(std::shared_ptr<Face> primary, std::shared_ptr<Face> cjk, int pixels, bool bold, bool italic, bool underline)
      : m_primary(std::move(primary)), m_cjk(std::move(cjk)), m_pixels(std::clamp(pixels, 1, kMaxPixels)), m_bold(bold),
        m_italic(italic), m_underline(underline) {
    FT_Face f = m_primary->face;
    FT_Set_Transform(f, nullptr, nullptr);
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(m_pixels)) == 0) {
      m_ascent = int((f->size->metrics.ascender + 63) >> 6);
      m_descent = int((-f->size->metrics.descender + 63) >> 6);
      const FT_Fixed ys = f->size->metrics.y_scale;
      const long pos = FT_MulFix(f->underline_position, ys), thick = FT_MulFix(f->underline_thickness, ys);
      m_underlineThickness = std::max(1, int((thick + 32) >> 6));
      m_underlineOffset = std::max(1, int((-pos + 32) >> 6) - m_underlineThickness / 2);
      const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
      if (os2 && f->units_per_EM)
        m_aveCharWidth = int((long(os2->xAvgCharWidth) * m_pixels + f->units_per_EM / 2) / f->units_per_EM);
    } else {
      m_ascent = m_pixels;
    }
    if (m_aveCharWidth <= 0) m_aveCharWidth = std::max(1, m_pixels / 2);
  }

  int Ascent() const override { return m_ascent; }
  int Descent() const override { return m_descent; }
  int AverageCharWidth() const override { return m_aveCharWidth; }

  int Width(std::wstring_view text) const override {
    RegistryLock lock;
    return WidthLocked(text);
  }

  Layout Lay(std::wstring_view text, const Box& box, unsigned format) const override {
    RegistryLock lock;
    return LayLocked(text, box, format);
  }

  Box Extent(std::wstring_view text, const Box& box, unsigned format) const override {
    RegistryLock lock;
    return ExtentLocked(text, box, format);
  }

  void Render(const Layout& layout, const Box& clip, const std::function<void(const Coverage&)>& paint) const override {
    // The glyphs are found under the lock and painted without it: a cached glyph never moves.
    struct Placed {
      std::shared_ptr<const GlyphImage> g;  // kept while painting, should the cache let it go
      int x, y;
    };
    std::vector<Placed> placed;
    std::vector<Box> underlines;
    {
      RegistryLock lock;
      for (const Line& line : layout.lines) {
        int pen = line.x;
        const int baseline = line.y + m_ascent;
        for (wchar_t c : line.text) {
          const std::shared_ptr<const GlyphImage>& g = SharedGlyphLocked(char32_t(c));
          if (g->width > 0 && g->rows > 0) placed.push_back({g, pen + g->left, baseline - g->top});
          pen += g->advance;
        }
        if (m_underline && line.width > 0) {
          const int top = baseline + m_underlineOffset;
          underlines.push_back({line.x, top, line.x + line.width, top + m_underlineThickness});
        }
      }
    }
    for (const Placed& p : placed) {
      const GlyphImage& g = *p.g;
      const int l = std::max(p.x, clip.left), t = std::max(p.y, clip.top);
      const int r = std::min(p.x + g.width, clip.right), b = std::min(p.y + g.rows, clip.bottom);
      if (l >= r || t >= b) continue;
      paint(Coverage{l, t, r - l, b - t, g.cover.data() + size_t(t - p.y) * size_t(g.width) + size_t(l - p.x), g.width});
    }
    for (const Box& u : underlines) {
      const int l = std::max(u.left, clip.left), t = std::max(u.top, clip.top);
      const int r = std::min(u.right, clip.right), b = std::min(u.bottom, clip.bottom);
      if (l >= r || t >= b) continue;
      paint(Coverage{l, t, r - l, b - t, nullptr, 0});
    }
  }

  GlyphImage Glyph(char32_t c) const override {
    RegistryLock lock;
    return GlyphLocked(c);
  }

  GlyphImage Notdef() const override {
    RegistryLock lock;
    return NotdefLocked();
  }

  std::size_t CachedBytes() const override {
    RegistryLock lock;
    return m_cacheBytes;
  }

 private:
  int WidthLocked(std::wstring_view text) const {
    int w = 0;
    for (wchar_t c : text) w += GlyphLocked(char32_t(c)).advance;
    return w;
  }

  // Advance of a line without its trailing blanks.
  int LineWidthLocked(std::wstring_view text) const {
    size_t n = text.size();
    while (n > 0 && IsBlank(text[n - 1])) --n;
    return WidthLocked(text.substr(0, n));
  }

  // Shortens `line` so that it and "..." fit in `room` (the dots alone when nothing else fits). With
  // `path`, the part after the last '/' or '\' stays and the cut is before it.
  std::wstring EllipsisLocked(const std::wstring& line, int room, bool path) const {
    static const std::wstring dots = L"...";
    const int dotsWidth = WidthLocked(dots);
    std::wstring tail;
    std::wstring head = line;
    if (path) {
      const size_t slash = line.find_last_of(L"/\\");
      if (slash != std::wstring::npos && slash > 0) {
        tail = line.substr(slash);
        head = line.substr(0, slash);
      }
    }
    const int tailWidth = WidthLocked(tail);
    if (!tail.empty() && dotsWidth + tailWidth > room) {
      head = line;  // the last part alone does not fit: cut at the end
      tail.clear();
    }
    const int keep = room - dotsWidth - WidthLocked(tail);
    int w = 0;
    size_t n = 0;
    while (n < head.size()) {
      const int a = GlyphLocked(char32_t(head[n])).advance;
      if (w + a > keep) break;
      w += a;
      ++n;
    }
    while (n > 0 && IsBlank(head[n - 1])) --n;
    return head.substr(0, n) + dots + tail;
  }

  // The text as it is laid out: without carriage returns and other control characters (line
  // feeds too on a single line), copied into `storage` only when it has any.
  static std::wstring_view Drawable(std::wstring_view text, unsigned format, std::wstring& storage) {
    const bool single = format & kSingleLine;
    auto dropped = [single](wchar_t c) { return c < 0x20 && c != L'\t' && (single || c != L'\n'); };
    if (std::none_of(text.begin(), text.end(), dropped)) return text;
    storage.reserve(text.size());
    for (wchar_t c : text)
      if (!dropped(c)) storage.push_back(c);
    return storage;
  }

  // Calls line(begin, end) for each line of `text` (drawable, see Drawable), in order: the text
  // between line feeds, broken into lines no wider than `room` with word breaks (a line takes at
  // least one character; the blanks at a break belong to neither line).
  template <typename LineFn>
  void ForEachLineLocked(std::wstring_view text, unsigned format, int room, LineFn line) const {
    const bool wrap = (format & kWordBreak) && !(format & kSingleLine);
    size_t p = 0;
    while (true) {
      const size_t nl = (format & kSingleLine) ? std::wstring_view::npos : text.find(L'\n', p);
      const size_t paraEnd = nl == std::wstring_view::npos ? text.size() : nl;
      if (!wrap || p == paraEnd) {
        line(p, paraEnd);
      } else {
        size_t start = p;
        while (start < paraEnd) {
          int x = 0;
          size_t lastBreak = 0, end = paraEnd;
          for (size_t i = start; i < paraEnd; ++i) {
            const int a = GlyphLocked(char32_t(text[i])).advance;
            if (IsBlank(text[i])) {
              x += a;  // blanks may hang past the edge
              continue;
            }
            if (i > start && BreakBefore(text, i)) lastBreak = i;
            if (i > start && x + a > room) {
              end = lastBreak > start ? lastBreak : i;
              break;
            }
            x += a;
          }
          size_t last = end;
          while (last > start && IsBlank(text[last - 1])) --last;
          line(start, last);
          start = end;
          while (start < paraEnd && IsBlank(text[start])) ++start;
        }
      }
      if (nl == std::wstring_view::npos) break;
      p = nl + 1;
    }
  }

  Box ExtentLocked(std::wstring_view text, const Box& box, unsigned format) const {
    std::wstring storage;
    const std::wstring_view drawable = Drawable(text, format, storage);
    int lines = 0, widest = 0;
    ForEachLineLocked(drawable, format, box.right - box.left, [&](size_t b, size_t e) {
      ++lines;
      widest = std::max(widest, LineWidthLocked(drawable.substr(b, e - b)));
    });
    return {box.left, box.top, box.left + widest, box.top + lines * (m_ascent + m_descent)};
  }

  Layout LayLocked(std::wstring_view text, const Box& box, unsigned format) const {
    const int room = box.right - box.left, lineHeight = m_ascent + m_descent;
    std::wstring storage;
    const std::wstring_view drawable = Drawable(text, format, storage);
    std::vector<std::wstring> lines;
    ForEachLineLocked(drawable, format, room, [&](size_t b, size_t e) { lines.emplace_back(drawable.substr(b, e - b)); });
    const bool wrap = (format & kWordBreak) && !(format & kSingleLine);
    Layout out;
    // The box's last line to fit ends in "..." when lines after it are dropped (word breaks).
    if (wrap && (format & kEndEllipsis) && box.bottom > box.top) {
      const size_t fit = std::max<size_t>(1, size_t((box.bottom - box.top) / std::max(1, lineHeight)));
      if (lines.size() > fit) {
        lines.resize(fit);
        lines.back() = EllipsisLocked(lines.back(), room, false);
      }
    }
    const int blockHeight = int(lines.size()) * lineHeight;
    int top = box.top;
    if (format & kVCenter) top = box.top + (box.bottom - box.top - blockHeight) / 2;
    else if (format & kBottom) top = box.bottom - blockHeight;
    int widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      Line line;
      line.text = std::move(lines[i]);
      line.width = LineWidthLocked(line.text);
      if ((format & (kEndEllipsis | kPathEllipsis)) && line.width > room) {
        line.text = EllipsisLocked(line.text, room, (format & kPathEllipsis) && !(format & kEndEllipsis));
        line.width = LineWidthLocked(line.text);
      }
      widest = std::max(widest, line.width);
      line.y = top + int(i) * lineHeight;
      line.x = box.left;
      if (format & kCenter) line.x = box.left + (room - line.width) / 2;
      else if (format & kRight) line.x = box.right - line.width;
      out.lines.push_back(std::move(line));
    }
    out.extent = {box.left, box.top, box.left + widest, box.top + blockHeight};
    return out;
  }

  // Loads, renders and keeps one glyph of `face` (index `index`) at the font's size and style.
  GlyphImage LoadLocked(FT_Face face, FT_UInt index, bool synthBold, bool synthOblique) const {
    GlyphImage g;
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(m_pixels)) != 0 ||
        FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
      return g;
    FT_GlyphSlot slot = face->glyph;
    if (synthBold) {
      // Thickened as FreeType's own emboldening does, then moved right by half of what it grew,
      // so that the glyph keeps its side bearings and its ink stays within its wider advance.
      const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
      FT_GlyphSlot_Embolden(slot);
      FT_Outline_Translate(&slot->outline, strength / 2, 0);
    }
    if (synthOblique) FT_GlyphSlot_Oblique(slot);
    g.advance = int((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    g.cover.resize(size_t(g.width) * size_t(g.rows));
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.width; ++x) g.cover[size_t(y) * size_t(g.width) + size_t(x)] = bm.buffer[y * bm.pitch + x];
    return g;
  }

  const GlyphImage& NotdefLocked() const { return *SharedNotdefLocked(); }

  const std::shared_ptr<const GlyphImage>& SharedNotdefLocked() const {
    if (!m_notdef) {
      GlyphImage g = LoadLocked(m_primary->face, 0, false, false);
      g.missing = true;
      m_notdef = std::make_shared<const GlyphImage>(std::move(g));
    }
    return m_notdef;
  }

  // What a cached glyph costs: its coverage and its share of the cache's tables.
  static std::size_t CostOf(const GlyphImage& g) { return g.cover.size() + sizeof(GlyphImage) + 64; }

  // The glyph of a character: from the cache, else loaded into it. A character no face has is the
  // one notdef glyph and takes no entry, as a control character takes the one empty glyph: text
  // from outside (chat, names) cannot grow the cache past its bound with characters it lacks.
  // Valid until the next glyph is loaded (which may evict it); SharedGlyphLocked to keep one.
  const GlyphImage& GlyphLocked(char32_t c) const { return *SharedGlyphLocked(c); }

  const std::shared_ptr<const GlyphImage>& SharedGlyphLocked(char32_t c) const {
    static const std::shared_ptr<const GlyphImage> empty = std::make_shared<const GlyphImage>();
    if (c < std::size(m_ascii) && m_ascii[c] != 0) {
      Slot& s = m_slots[m_ascii[c] - 1];
      s.used = true;
      return s.glyph;
    }
    if (c >= std::size(m_ascii)) {
      if (auto it = m_index.find(c); it != m_index.end()) {
        Slot& s = m_slots[it->second];
        s.used = true;
        return s.glyph;
      }
    }
    if (c < 0x20 && c != U'\t') return empty;  // control characters take no room and draw nothing
    if (c > 0x10FFFF) return SharedNotdefLocked();
    GlyphImage g;
    if (FT_UInt i = FT_Get_Char_Index(m_primary->face, c == U'\t' ? U' ' : c); i != 0) {
      g = LoadLocked(m_primary->face, i, false, false);
    } else if (FT_UInt j = FT_Get_Char_Index(m_cjk->face, c); j != 0) {
      g = LoadLocked(m_cjk->face, j, m_bold, m_italic);
      g.fallback = true;
    } else {
      return SharedNotdefLocked();
    }
    return InsertLocked(c, std::make_shared<const GlyphImage>(std::move(g)));
  }

  // Keeps a glyph, first letting go of glyphs not used since the clock hand last passed them
  // while the cache is over its bound (the glyph just loaded always stays).
  const std::shared_ptr<const GlyphImage>& InsertLocked(char32_t c, std::shared_ptr<const GlyphImage> g) const {
    const std::size_t cost = CostOf(*g);
    while (!m_slots.empty() && (m_cacheBytes + cost > kCacheBytes || m_slots.size() >= kCacheGlyphs)) {
      if (m_hand >= m_slots.size()) m_hand = 0;
      Slot& s = m_slots[m_hand];
      if (s.used) {
        s.used = false;
        ++m_hand;
        continue;
      }
      EvictLocked(m_hand);
    }
    const auto at = static_cast<std::uint32_t>(m_slots.size());
    m_slots.push_back(Slot{c, std::move(g), true});
    m_cacheBytes += cost;
    if (c < std::size(m_ascii)) m_ascii[c] = at + 1;
    else m_index[c] = at;
    return m_slots.back().glyph;
  }

  // Removes slot i, moving the last slot into its place.
  void EvictLocked(std::size_t i) const {
    Slot& s = m_slots[i];
    m_cacheBytes -= CostOf(*s.glyph);
    if (s.c < std::size(m_ascii)) m_ascii[s.c] = 0;
    else m_index.erase(s.c);
    if (i + 1 != m_slots.size()) {
      s = std::move(m_slots.back());
      if (s.c < std::size(m_ascii)) m_ascii[s.c] = static_cast<std::uint32_t>(i + 1);
      else m_index[s.c] = static_cast<std::uint32_t>(i);
    }
    m_slots.pop_back();
  }

  struct Slot {
    char32_t c;
    std::shared_ptr<const GlyphImage> glyph;
    bool used;  // looked up since the clock hand last passed
  };

  std::shared_ptr<Face> m_primary, m_cjk;
  int m_pixels;
  bool m_bold, m_italic, m_underline;
  int m_ascent = 0, m_descent = 0, m_aveCharWidth = 0;
  int m_underlineOffset = 1, m_underlineThickness = 1;
  // The glyph cache, under the registry's lock: slots swept by a clock hand, found through the
  // table of the first 128 characters (slot + 1; 0: none) or the index of the others.
  mutable std::vector<Slot> m_slots;
  mutable std::unordered_map<char32_t, std::uint32_t> m_index;
  mutable std::uint32_t m_ascii[128] = {};
  mutable std::size_t m_hand = 0;
  mutable std::size_t m_cacheBytes = 0;
  mutable std::shared_ptr<const GlyphImage> m_notdef;
};

}  // namespace

Status OpenFont(const FontSpec& spec, std::shared_ptr<const Font>& out, std::string* why) {
  out.reset();
  const int family = FamilyOf(spec.family);
  const int style = (spec.bold ? 1 : 0) + (spec.italic ? 2 : 0);
  Registry& r = R();
  RegistryLock lock;
  const int pixels = std::clamp(spec.pixels, 1, kMaxPixels);
  const auto key = std::make_tuple(family, pixels, style, spec.underline);
  if (auto it = r.fonts.find(key); it != r.fonts.end()) {
    out = it->second;
    return Status::kOk;
  }
  auto primary = OpenFaceLocked(kFamilies[family].styles[style], why);
  if (!primary) return Status::kFontMissing;
  auto cjk = OpenFaceLocked(kCjkFace, why);
  if (!cjk) return Status::kFontMissing;
  auto font = std::make_shared<const FontImpl>(std::move(primary), std::move(cjk), pixels, spec.bold, spec.italic,
                                               spec.underline);
  r.fonts[key] = font;
  out = font;
  return Status::kOk;
}

void Draw(const Font& font, const Layout& layout, std::uint32_t* pixels, int width, int height, int stride,
          const Box& clip, std::uint32_t argb) {
  if (!pixels || width <= 0 || height <= 0) return;
  const Box c{std::max(0, clip.left), std::max(0, clip.top), std::min(width, clip.right), std::min(height, clip.bottom)};
  const unsigned alpha = (argb >> 24) ? (argb >> 24) : 255;
  font.Render(layout, c, [&](const Coverage& cv) {
    for (int y = 0; y < cv.rows; ++y) {
      std::uint32_t* row = pixels + size_t(cv.y + y) * size_t(stride) + size_t(cv.x);
      for (int x = 0; x < cv.width; ++x) {
        const unsigned cover = cv.cover ? cv.cover[size_t(y) * size_t(cv.pitch) + size_t(x)] : 255u;
        const unsigned a = cover * alpha / 255;
        if (a == 0) continue;
        std::uint32_t& d = row[x];
        auto mix = [&](int shift) {
          const unsigned s = (argb >> shift) & 0xFF, o = (d >> shift) & 0xFF;
          return std::uint32_t((s * a + o * (255 - a)) / 255) << shift;
        };
        d = 0xFF000000u | mix(16) | mix(8) | mix(0);
      }
    }
  });
}

namespace {
std::atomic<std::uint64_t> g_generation{0};
}  // namespace

std::uint64_t FontFolderGeneration() { return g_generation.load(); }

std::string SetFontFolder(std::string folder) {
  Registry& r = R();
  RegistryLock lock;
  ++g_generation;
  std::string old = std::move(r.folder);
  r.folder = std::move(folder);
  // Fonts already held keep their faces; new ones open under the new folder.
  r.fonts.clear();
  r.faces.clear();
  return old;
}

}  // namespace qev::textraster
