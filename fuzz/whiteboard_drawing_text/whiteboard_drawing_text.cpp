// Glyph data of text shapes received from other members, taken by a text drawer as a record.
// First byte: bit 0 clear, the rest is the decoded data (length and zlib stream); set, the rest is
// the inflated payload (line height, counts, glyph and kerning records), framed here. Bit 1 takes
// the record twice (packed beside the first), bit 2 flips the view.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quira/QzBase64.h"
#include "quira/QzFtFont.h"
#include "quira/QzShapeText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static quira::QzFtFontConfig config("/nonexistent-font-folder/", 96);  // only the faceless font 0
  static quira::QzFtFontFactory fonts(&config);
  const uint8_t mode = data[0];
  std::vector<uint8_t> framed;
  if (mode & 1) {
    uLongf n = compressBound(static_cast<uLong>(size - 1));
    framed.resize(n + 4);
    if (compress(framed.data() + 4, &n, data + 1, static_cast<uLong>(size - 1)) != Z_OK) return 0;
    framed.resize(n + 4);
    const auto len = static_cast<uint32_t>(size - 1);
    for (int i = 0; i < 4; ++i) framed[static_cast<size_t>(i)] = static_cast<uint8_t>(len >> (24 - 8 * i));
  } else {
    framed.assign(data + 1, data + size);
  }
  quira::QzTextInfo info;
  info.size = 24;
  info.content = "Hi\r\nthere \xe4\xb8\xad\xe6\x96\x87, wrap me";
  info.color = {0, 0, 0, 1};
  quira::Base64Encode(framed.data(), framed.size(), info.fontData);

  quira::QzViewInfo view;
  view.fontFactory = &fonts;
  view.hFlip = (mode & 4) ? 1 : 0;
  quira::CQzShapeText shape({1, 1}, "p", 1);
  shape.setViewInfo(&view);
  shape.setPoints({100, 10, 40, 80});
  shape.setTextInfo(info);
  if (mode & 2) shape.setTextInfo(info);
  shape.textDrawer()->buildQuads();
  quira::QzTextInfo out;
  shape.getTextInfo(out);
  return 0;
}
