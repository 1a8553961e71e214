// The SDK's text and path helpers (free functions).
//
// Threading: every function may be called from any thread, except the "Locale" pair, which
// switches the process-wide C locale and so must be called by one thread at a time (the UI thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Conversions stop at the first NUL of the input; an empty input gives an empty output.
std::wstring Utf8ToUnicode(const std::string& utf8);
std::string UnicodeToUtf8(const std::wstring& wide);
std::string Utf8ToAnsi(const std::string& utf8);
std::wstring AnsiToUnicode(const std::string& ansi);
std::string AnsiToUtf8(const std::string& ansi);
std::string UnicodeToAnsi(const std::wstring& wide);
// Under the C locale "chs" (a GBK locale on Linux when installed; the ANSI code page otherwise).
std::wstring LocaleStringToUnicode(const std::string& text);
std::string UnicodeToLocaleString(const std::wstring& wide);

// Leading blanks skipped, then decimal digits up to the first other character; 0 without digits;
// no sign accepted; saturates at the largest value.
uint64_t StringToUInt64(const std::string& text);
std::string UInt64ToString(uint64_t value);
int StringToInt(const std::string& text);  // atoi
// Integers of the non-empty pieces. Throws std::invalid_argument / std::out_of_range (the one
// helper that throws; callers catch).
std::vector<int> SplitStringToInts(const std::string& text, char sep);
std::wstring FilterEmoji(const std::wstring& text);
void TrimLeft(std::wstring& text);
void TrimRight(std::wstring& text);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
// `to` must not contain `from` (each search starts again at the beginning); an empty `from` does
// nothing.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
bool EndsWith(const std::string& text, const std::string& suffix);
std::string MakeTimestampedName(const std::string& name);

// The folder of the host program with '/' separators and a trailing '/', ANSI (true) or UTF-8.
// QEV_MODULE_DIR overrides it (tests).
std::string GetModuleDirectory(bool ansi);
std::string GetProcessDirectory();
// $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when neither is known. ANSI text.
std::string GetMyDocumentsPath();
// xdg-open through posix_spawn (no shell). Non-zero on success; on failure logs
// "open file <path> failed:<errno>".
int OpenFileWithDefaultApp(const std::string& ansiPathOrUrl);
// Unpacks every entry: a name ending in '/' or '\\' becomes a folder (one level), any other a
// file. Stops at the first entry that fails and returns false; no entries gives true. Names that
// are absolute or hold ".." are refused, so an archive never writes outside destFolder.
bool ExtractZipArchive(const std::string& archive, const std::string& destFolder);
