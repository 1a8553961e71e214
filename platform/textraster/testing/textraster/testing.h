// For tests whose expected geometry follows the text: measures read from the rasteriser, so that
// no test types a font's widths or heights in. Header only (target platform_textraster_testing).
#pragma once

#include <gtest/gtest.h>
#include <textraster/textraster.h>

#include <memory>
#include <string>
#include <string_view>

namespace qev::textraster::testing {

// The font of a spec; a test that cannot open it fails.
inline std::shared_ptr<const Font> FontFor(const std::string& family, int pixels, bool bold = false) {
  std::shared_ptr<const Font> f;
  std::string why;
  if (OpenFont(FontSpec{family, pixels, bold, false, false}, f, &why) != Status::kOk) ADD_FAILURE() << why;
  return f;
}

// The advance of `text` on one line, and a line's height.
inline int TextWidth(const std::string& family, int pixels, std::wstring_view text, bool bold = false) {
  auto f = FontFor(family, pixels, bold);
  return f ? f->Width(text) : 0;
}
inline int LineHeight(const std::string& family, int pixels, bool bold = false) {
  auto f = FontFor(family, pixels, bold);
  return f ? f->Height() : 0;
}

}  // namespace qev::textraster::testing
