// The glyph source of whiteboard text: FreeType faces by font key (low 12 bits the family, bits 12
// to 15 the style 0x1000 italic, 0x2000 bold), loaded glyphs with their coverage bitmaps, and the
// outline blob in which a glyph travels inside a text shape's glyph data.
//
// Font files come from one folder (QUIRA_WB_FONT_DIR, by default "fonts/" beside the program) under
// the file names of family 1 ("arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbi.ttf") and of the
// CJK family 3 ("msyh.ttc", else "msyh.ttf"). A missing style file falls back to the regular face,
// made bold or slanted here.
//
// Threading: an FT_Face is not thread-safe, and a font's size and style are set by each layout just
// before it loads; whoever uses the fonts holds the factory's mutex for the whole layout.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quira {

// The file of every family and style slot, and the screen's vertical DPI.
class QzFtFontConfig {
public:
  // Paths of the files in `folder` that can be opened; `dpi` for the glyph sizes.
  QzFtFontConfig(std::string folder, int dpi);
  // The process's table: the folder of QUIRA_WB_FONT_DIR or "<program folder>/fonts/", and the DPI
  // of the screen device context; filled once, on first use.
  static const QzFtFontConfig& instance();

  // "" for a key without a file (family 0, any family but 1 and 3, or a file that is missing).
  std::string fontPath(std::uint32_t key) const;
  int dpi() const { return dpi_; }
  const std::string& folder() const { return folder_; }

  // The folder's file when it can be opened for reading, else "".
  static std::string resolveFontPath(const std::string& folder, const std::string& name);

private:
  std::string folder_;
  int dpi_;
  std::string regular_, bold_, italic_, boldItalic_, cjk_;
};

struct QzFtCharMetrics {
  const std::uint8_t* bitmap = nullptr;
  std::int32_t width = 0;
  std::int32_t rows = 0;
  std::int32_t pitch = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t advance = 0;
};

class QzFtChar {
public:
  QzFtChar() = default;
  ~QzFtChar();
  QzFtChar(const QzFtChar&) = delete;
  QzFtChar& operator=(const QzFtChar&) = delete;

  // First initialisation from a loaded slot; false (logged) at the first FreeType error.
  bool init(FT_Library library, FT_GlyphSlot slot, std::uint16_t code);
  // Refreshes from a new load of the same code.
  bool init(FT_GlyphSlot slot);
  // An empty character to be rebuilt from a blob.
  bool init(FT_Library library, std::uint16_t code);

  // Rebuilds the glyph from an outline blob and rasterises it: 0, -2 (a blob that is not a sound
  // outline, or rasterising failed; the character is left as it was) or -3 (no glyph could be made).
  int setCharOutline(const std::uint8_t* blob, std::uint32_t length);
  // The outline copy and the advance in the blob format (12 + 2C + 5P bytes).
  void serializeOutline(std::vector<std::uint8_t>& bytes, std::uint32_t& length) const;
  QzFtCharMetrics getMetrics() const { return metrics_; }
  std::uint16_t code() const { return code_; }

private:
  void release();
  bool takeBitmap();

  FT_Library library_ = nullptr;
  FT_Glyph glyph_ = nullptr;
  FT_Outline outline_{};
  bool hasOutline_ = false;
  QzFtCharMetrics metrics_;
  std::uint16_t code_ = 0;
};

class QzFtFont {
public:
  QzFtFont() = default;
  ~QzFtFont();
  QzFtFont(const QzFtFont&) = delete;
  QzFtFont& operator=(const QzFtFont&) = delete;

  // "" succeeds without a face: such a font only rebuilds characters from blobs.
  bool getFont(FT_Library library, const std::string& path, int dpi);
  void setCharSize(std::uint32_t points);
  void setStyleBits(std::int32_t style) { style_ = style; }
  // 26.6 pixels; 0 without a face.
  std::int32_t getLineHeight() const;
  std::int32_t getKerning(std::uint32_t left, std::uint32_t right) const;
  // The glyph of the code at the current size and style (index 0 when the face lacks it; logged),
  // or null when it does not load.
  QzFtChar* loadFtChar(std::uint16_t code, std::uint32_t& glyphIndex);
  // The pooled character of the code, made empty when there is none.
  QzFtChar* getChar(std::uint16_t code);
  bool hasFace() const { return face_ != nullptr; }
  FT_Face face() const { return face_; }

private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int dpi_ = 96;
  std::int32_t style_ = 0;
  std::map<std::uint16_t, std::unique_ptr<QzFtChar>> chars_;
};

class QzFtFontFactory {
public:
  // The process's font table unless one is given (borrowed; must outlive the factory).
  explicit QzFtFontFactory(const QzFtFontConfig* config = nullptr);
  ~QzFtFontFactory();
  QzFtFontFactory(const QzFtFontFactory&) = delete;
  QzFtFontFactory& operator=(const QzFtFontFactory&) = delete;

  // The cached font of the key, else a new one; null when its face file does not open (tried
  // again next time). A key without a file gives a font without a face.
  QzFtFont* getOrCreateFont(std::uint32_t key);
  QzFtFont* createFont(std::uint32_t key);
  // Held around every layout that sets sizes and loads glyphs.
  std::recursive_mutex& mutex() { return mutex_; }

private:
  const QzFtFontConfig* config_;
  FT_Library library_ = nullptr;
  std::map<std::uint32_t, std::unique_ptr<QzFtFont>> fonts_;
  std::recursive_mutex mutex_;
};

}  // namespace quira
