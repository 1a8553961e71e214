// Text of the UI kit and the Win32 stand-in: the installed faces through FreeType, one glyph cache
// for the process, line layout with the Win32 text format flags, and coverage for a picture.
//
// Every face name maps to one of three families of the Debian font packages (DejaVu Sans, the
// default, DejaVu Serif and DejaVu Sans Mono), each style from its own file where the packages have
// one; a character that family lacks comes from WenQuanYi Zen Hei (bold and oblique made from its
// outline), so Chinese and Latin mix in one line. A character no face has is drawn as the family's
// notdef glyph. A face file that cannot be opened fails OpenFont with the file and its package.
//
// Measures are integers: a character advances by its hinted advance (no kerning, as GDI's text
// without a layout engine), a line is the family face's ascent plus descent.
//
// Threading: every function may be called from any thread. A Font stays valid while held, even
// after SetFontFolder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace qev::textraster {

// Format flags, with the values of the Win32 DrawText flags they stand for.
inline constexpr unsigned kCenter = 0x1;           // DT_CENTER
inline constexpr unsigned kRight = 0x2;            // DT_RIGHT
inline constexpr unsigned kVCenter = 0x4;          // DT_VCENTER
inline constexpr unsigned kBottom = 0x8;           // DT_BOTTOM
inline constexpr unsigned kWordBreak = 0x10;       // DT_WORDBREAK: lines break at blanks and CJK
inline constexpr unsigned kSingleLine = 0x20;      // DT_SINGLELINE: line feeds do not break
inline constexpr unsigned kPathEllipsis = 0x4000;  // DT_PATH_ELLIPSIS: "..." before the last '/' part
inline constexpr unsigned kEndEllipsis = 0x8000;   // DT_END_ELLIPSIS: a cut line ends in "..."

// The largest em height a font is made at: past the height of the screens there are (a larger
// size is made at this one), so that no size asked for costs more than a screen's text can.
inline constexpr int kMaxPixels = 2048;

struct FontSpec {
  std::string family;  // as a skin or program names it (UTF-8); empty: the default family
  int pixels = 12;     // em height in pixels (the kit's font size), 1 to kMaxPixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// Left, top, right, bottom, as a Win32 RECT.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// One laid-out line: its characters and where the pen starts (x) and the line's top (y).
struct Line {
  std::wstring text;
  int x = 0;
  int y = 0;
  int width = 0;  // advance of `text` without its trailing blanks
};

struct Layout {
  std::vector<Line> lines;
  // The box the text takes, as DT_CALCRECT answers it: at the given box's left and top, the widest
  // line wide and every line high (one line for an empty text).
  Box extent;
};

// Coverage (0 to 255 a pixel) of `width` x `rows` pixels whose top-left pixel lands at x, y.
struct Coverage {
  int x = 0, y = 0;
  int width = 0, rows = 0;
  const std::uint8_t* cover = nullptr;  // rows of `pitch` bytes; null: every pixel fully covered
  int pitch = 0;
};

// A glyph as the cache keeps it.
struct GlyphImage {
  int advance = 0;
  int left = 0, top = 0;  // bitmap offset from the pen, top above the baseline
  int width = 0, rows = 0;
  std::vector<std::uint8_t> cover;
  bool fallback = false;  // from the CJK face
  bool missing = false;   // no face has it: the notdef glyph
};

class Font {
 public:
  virtual ~Font() = default;
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;
  int Height() const { return Ascent() + Descent(); }
  // The face's average character width (its OS/2 table), as GDI's tmAveCharWidth.
  virtual int AverageCharWidth() const = 0;
  // Advance of the whole text on one line (control characters take no room).
  virtual int Width(std::wstring_view text) const = 0;
  // Lines of `text` placed in `box` by the format flags.
  virtual Layout Lay(std::wstring_view text, const Box& box, unsigned format) const = 0;
  // What Lay(text, box, format).extent is for the whole text (ellipsis and alignment flags aside),
  // without the lines.
  virtual Box Extent(std::wstring_view text, const Box& box, unsigned format) const = 0;
  // Each glyph (and underline) of the layout, clipped to `clip`, in drawing order.
  virtual void Render(const Layout& layout, const Box& clip, const std::function<void(const Coverage&)>& paint) const = 0;
  virtual GlyphImage Glyph(char32_t c) const = 0;
  virtual GlyphImage Notdef() const = 0;
  // What the font's glyph cache holds now, in bytes (bounded: see the source's kCacheBytes).
  virtual std::size_t CachedBytes() const = 0;
};

enum class Status {
  kOk,           // the font is open
  kFontMissing,  // a face file could not be opened (`why` names it and its package)
};

// The font for a spec, from the process's cache. On failure `out` is empty and `why` (when given)
// says which file is missing and which package brings it.
[[nodiscard]] Status OpenFont(const FontSpec& spec, std::shared_ptr<const Font>& out, std::string* why = nullptr);

// Blends a layout's coverage in `argb` (alpha 0 counts as opaque) into 32-bit ARGB pixels
// (`stride` pixels a row), clipped to `clip` and the picture.
void Draw(const Font& font, const Layout& layout, std::uint32_t* pixels, int width, int height, int stride,
          const Box& clip, std::uint32_t argb);

// Where the face files are looked for (default /usr/share/fonts, the Debian packages' folder);
// answers the folder before. Fonts opened later use the new folder. For tests.
std::string SetFontFolder(std::string folder);
// Counts the changes of the font folder: a user that keeps fonts of its own opens them again when
// it changed.
std::uint64_t FontFolderGeneration();

}  // namespace qev::textraster

#pragma GCC visibility pop
