// A font folder of the test's own (DejaVu faces under the file names the glyph source looks for,
// the regular face also as the CJK fallback file, and the installed CJK face), a font factory
// over it and text drawers on one view.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "GlyphInk.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraUtils.h"
#include "quira/QzFtFont.h"
#include "quira/QzShapeText.h"

namespace quira::test {

class TextFixture : public ::testing::Test {
protected:
  TextFixture() { view.fontFactory = &fonts; }
  ~TextFixture() override { CQzShapeDrawText::setMaxTexturePages(8); }

  CQzShapeDrawText& drawer() {
    drawers.push_back(std::make_unique<CQzShapeDrawText>());
    drawers.back()->setViewInfo(&view);
    return *drawers.back();
  }
  static QzTextInfo style(std::uint32_t size, std::int32_t format = 0) {
    QzTextInfo s;
    s.format = format;
    s.size = static_cast<std::int32_t>(size);
    s.color = {0, 0, 0, 1};
    return s;
  }

  static std::string placeFaces(const qev::testsupport::TempFolder& dir) {
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
    const std::pair<const char*, const char*> faces[] = {{"DejaVuSans.ttf", "arial.ttf"},
                                                         {"DejaVuSans-Bold.ttf", "arialbd.ttf"},
                                                         {"DejaVuSans-Oblique.ttf", "ariali.ttf"},
                                                         {"DejaVuSans-BoldOblique.ttf", "arialbi.ttf"},
                                                         {"DejaVuSans.ttf", "msyh.ttf"}};
    for (const auto& [from, to] : faces) std::filesystem::copy_file(dejavu / from, dir.path() / to);
    std::filesystem::copy_file(kCjkFace, dir.path() / "msyh.ttc");
    return dir.path().string();
  }

  qev::testsupport::TempFolder dir{"qev-wb-text-"};
  QzFtFontConfig config{placeFaces(dir), 96};
  QzFtFontFactory fonts{&config};
  QzViewInfo view;
  std::vector<std::unique_ptr<CQzShapeDrawText>> drawers;
};

}  // namespace quira::test
