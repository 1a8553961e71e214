// Text, time and path helpers of the application and the SDK (free functions), and the zip
// packing and unpacking helpers.
//
// Wide text is wchar_t, 32 bits here: a character above U+FFFF is one unit, never a surrogate
// pair (functions that look for pairs treat such a unit as they treat its pair).
// Threading: every function may be called from any thread (none switches the C locale).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Conversions stop at the first NUL of the input; an empty input gives an empty output.
std::wstring Utf8ToUnicode(const std::string& utf8);
std::string UnicodeToUtf8(const std::wstring& wide);
std::string Utf8ToAnsi(const std::string& utf8);
std::wstring AnsiToUnicode(const std::string& ansi);
std::string AnsiToUtf8(const std::string& ansi);
std::string UnicodeToAnsi(const std::wstring& wide);
// The same results as AnsiToUtf8 and Utf8ToAnsi.
std::string ConvertAnsiToUtf8(const std::string& ansi);
std::string ConvertUtf8ToAnsi(const std::string& utf8);
// Narrow text of the "chs" page (GBK, code page 936), whatever the ANSI page is. Characters GBK
// lacks become '?'.
std::wstring LocaleStringToUnicode(const std::string& text);
std::string UnicodeToLocaleString(const std::wstring& wide);
// UnicodeToLocaleString, then AnsiToUtf8.
std::string UnicodeToUtf8ByLocale(const std::wstring& wide);

// Code point of a pair when first is a high surrogate, else first itself.
uint32_t CombineSurrogates(uint32_t first, uint32_t second);
// (high, low) above U+FFFF, else (0, code point).
std::pair<uint32_t, uint32_t> SplitSurrogates(uint32_t codePoint);
// How many UTF-16 units of an emoji start at this unit: 0, 1 or 2.
int ClassifyEmoji(wchar_t unit, wchar_t next);

// Leading blanks skipped, then decimal digits up to the first other character; 0 without digits;
// no sign accepted; saturates at the largest value.
uint64_t StringToUInt64(const std::string& text);
std::string UInt64ToString(uint64_t value);
int StringToInt(const std::string& text);  // atoi
// Integers of the non-empty pieces. Throws std::invalid_argument / std::out_of_range (the one
// helper that throws; callers catch).
std::vector<int> SplitStringToInts(const std::string& text, char sep);
std::vector<int> SplitIntegers(const std::string& text, char sep);
std::string IntToString(int value);
std::string CharCodeToString(char c);  // decimal value, taken as signed
std::string FormatDouble(double value);  // "%f"
std::string FormatDoubleWithPrecision(double value, int decimals);
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::wstring FilterEmoji(const std::wstring& text);
void TrimLeft(std::wstring& text);
void TrimRight(std::wstring& text);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
// `to` must not contain `from` (each search starts again at the beginning); an empty `from` does
// nothing.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
void ReplaceAllWide(std::wstring& text, const std::wstring& from, const std::wstring& to);
// Erases every occurrence of part; an empty part does nothing.
void RemoveAll(std::string& text, const std::string& part);
void RemoveAllWide(std::wstring& text, const std::wstring& part);
std::string& Trim(std::string& text);
std::wstring& Trim(std::wstring& text);
void ToLower(std::string& text);
void ToUpper(std::string& text);
void ToLower(std::wstring& text);
void ToUpper(std::wstring& text);
// False when either is empty or the text is shorter.
bool StartsWith(const std::string& text, const std::string& prefix);
bool StartsWith(const std::wstring& text, const std::wstring& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);
bool EndsWith(const std::wstring& text, const std::wstring& suffix);
std::string SafeString(const char* text);
std::wstring SafeWString(const wchar_t* text);
// Pieces between delimiters: inner empty pieces kept, no piece after a trailing delimiter, none
// for an empty text.
std::vector<std::string> SplitString(const std::string& text, char delim);
std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t delim);
// Non-empty pieces only.
std::vector<std::string> TokenizeString(const std::string& text, char delim);

// Local time as "%Y-%m-%d%H:%M:%S".
std::string GetCurrentTimeText();
// Seconds since 1970 UTC of "YYYY-MM-DDThh:mm:ss[.mmm]Z"; 0 when the date does not read.
double ParseIsoTimestamp(const std::string& text);
std::string MakeTimestampedName(const std::string& name);

// The folder of the host program with '/' separators and a trailing '/', ANSI (true) or UTF-8.
// QEV_MODULE_DIR overrides it (tests).
std::string GetModuleDirectory(bool ansi);
std::string GetProcessDirectory();
// $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when neither is known. ANSI text.
std::string GetMyDocumentsPath();
std::string GetDocumentsPath();
// The shell's "open" (ShellExecuteExW: the desktop's default program, never a shell). Non-zero on
// success; on failure logs "open file <path> failed:<error>" and leaves the error for GetLastError.
int OpenFileWithDefaultApp(const std::string& ansiPathOrUrl);
// Unpacks every entry: a name ending in '/' or '\\' becomes a folder (one level), any other a
// file. Stops at the first entry that fails and returns false; no entries gives true. Names that
// are absolute or hold ".." are refused, so an archive never writes outside destFolder.
bool ExtractZipArchive(const std::string& archive, const std::string& destFolder);

namespace client {
// "<program folder>log/<name>/<name>_<%Y%m%d-%H%M%S>.log" in the file system's own bytes (UTF-8);
// both folders created 0700.
std::string GetLogFilePath(const std::string& name);
}  // namespace client
