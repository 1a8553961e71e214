// Text helpers of the frame's windows: UTF-8 names to wide text, name cuts by character, text
// measured in a label's font.
#pragma once

#include <UIlib.h>

#include <string>

namespace qev::frame {

// UTF-8 to wide text (one wchar_t per code point; invalid bytes become U+FFFD).
std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);
// The first `n` characters followed by "..." when the text is longer than `n`.
std::wstring CutName(const std::wstring& s, size_t n);
// At most `n` characters.
std::wstring CutChars(const std::wstring& s, size_t n);
// Single-line size of the text in the label's font and style.
SIZE MeasureText(DuiLib::CLabelUI* label, const std::wstring& text);

}  // namespace qev::frame
