// Command-line tokens of the host programs. Tokens are whole words: "KEY=value" matches only at
// the start of a token, so "XPID=1" or a folder named "DPI=0" never counts as a token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jix {

// Splits a command line at any of `separators` (blanks by default); no quoting.
std::vector<std::string> splitCmdLine(const std::string& line, std::string_view separators = " \t");
// The arguments after the program's path, joined by single spaces: the command line the host
// reads its tokens from (the program's own path never counts).
std::string joinCmdLineArgs(int argc, char** argv);
// The value of KEY=value (first such token), empty when absent.
std::string getCmdLineValue(const std::string& key, const std::vector<std::string>& tokens);
// True when one token equals text exactly ("DPI=0", "HDX=1").
bool hasCmdLineToken(const std::string& text, const std::vector<std::string>& tokens);
// A PID= value as the process id it names: decimal digits only, 1 to 4294967295. Anything else,
// a value past 32 bits among them (it would wrap onto another process), names none: nullopt.
std::optional<uint32_t> parseProcessId(const std::string& value);

}  // namespace jix
