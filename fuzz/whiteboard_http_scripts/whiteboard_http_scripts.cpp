// Texts from outside in the whiteboard's I/O: addresses split for the domain switch and redirect
// checks, addresses and whole messages written into log lines, and selectors and messages written
// into page scripts. A script literal must stand for exactly its text and keep every line terminator
// escaped; a text made ready for the log has no address with a query left in it.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Orvo/PPTWebPage.h"
#include "quira/HttpRequest.h"
#include "quira/QuiraUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  quira::UrlParts parts;
  if (parts.parse(text)) {
    if (parts.host.size() + parts.port.size() + parts.path.size() + parts.query.size() + parts.fragment.size() +
            parts.scheme.size() > text.size()) {
      std::abort();
    }
  }
  const std::string logged = quira::urlForLog(text);
  if (logged.find_first_of("?#") != std::string::npos) std::abort();
  // A second pass would cut any query the first one left.
  const std::string links = quira::linksForLog(text);
  if (links.size() > text.size() || quira::linksForLog(links) != links) std::abort();

  const std::string literal = Orvo::jsStringLiteral(text);
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const auto c = static_cast<unsigned char>(literal[i]);
    if (c < 0x20) std::abort();
    if (c == 0xe2 && i + 2 < literal.size() && static_cast<unsigned char>(literal[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(literal[i + 2]) & 0xfe) == 0xa8) {
      std::abort();
    }
  }
  rapidjson::Document doc;
  doc.Parse(literal.c_str(), literal.size());
  if (doc.HasParseError() || !doc.IsString()) std::abort();
  if (std::string(doc.GetString(), doc.GetStringLength()) != text) std::abort();
  return 0;
}
