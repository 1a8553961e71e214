// Percent-decoding of the meeting SDK's page addresses.
#pragma once

#include <string>

namespace client {

// "%" and two hex digits is the one UTF-16 unit of that value (no UTF-8 decoding); a "%" with
// fewer than two units after it makes the whole result empty.
std::u16string UrlDecodeWide(const std::u16string& text);

}  // namespace client
