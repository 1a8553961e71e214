// Free helpers shared by the whiteboard engine, controller and drawing code. All are reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace quira {

// Code-page family over the platform conversions: never throws, invalid bytes become U+FFFD.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
// Whole zero-terminated text; empty on failure.
std::string wcharToUtf8(const wchar_t* text);
std::string wideBufToUtf8(const wchar_t* text, std::size_t length);

// Strict converters: invalid input throws std::range_error("bad conversion"). Characters above
// U+FFFF travel as surrogate pairs; a lone surrogate is invalid.
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);

// "<node> <counter>" in decimal; the controller's page ids.
std::string makeObjectId(std::uint64_t nodeId, std::uint32_t counter);
// Reads the two numbers back; a number that cannot be read is 0.
std::pair<std::uint64_t, std::uint32_t> parseObjectId(const std::string& text);

// Lower-case hexadecimal SHA-1 of the bytes (40 characters).
std::string sha1Hex(const std::string& text);

// The URL without its query and fragment, for log lines (signed links carry secrets there).
std::string urlForLog(const std::string& url);
// A whole text (a message, a JSON body) for log lines: every http or https address in it loses its
// query and fragment, also where the text escapes its slashes ("https:\/\/") or its '?' and '#'
// ("\?", "\u003f"), or is a JSON text inside a JSON string. An address ends at a blank, a control
// character, a quote (escaped or not), an escaped control character, '<', '>' or '`'.
std::string linksForLog(const std::string& text);

// False only for http/https addresses (any case); files, ftp and plain paths are local.
bool isLocalPath(const std::string& text);

// Finds "<prefix><label>_<digits><one more character>" anywhere in a snapshot file name: the first
// prefix that has such a tail, the longest label on the prefix's line, then the longest digits that
// leave one more character of that line after them. False when no prefix has one.
bool splitSnapshotName(const std::string& text, const std::string& prefix, std::string* label,
                       std::string* digits);

// "YYYY-MM-DDThh:mm:ss.mmm" + "Z" (utc) or the local offset such as "+0800".
std::string formatIsoTime(bool utc);
// The same for a given time: 100-ns ticks since 1970.
std::string formatIsoTimeAt(std::int64_t ticks100ns, bool utc);

// Monotonic time on the project clock (manual in tests).
std::int64_t steadyNowMs();
std::int64_t steadyNowNs();

// Removes the folder and everything in it; null or a missing folder does nothing. Always 0.
int removeFolder(const char* path);

// Names the calling thread (at most 15 bytes, cut at a character boundary).
void setThreadName(const std::string& name);

}  // namespace quira
