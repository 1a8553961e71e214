// Command-line tokens of the host programs. Tokens are whole words: "KEY=value" matches only at
// the start of a token, so "XPID=1" or a folder named "DPI=0" never counts as a token.
#pragma once

#include <string>
#include <vector>

namespace jix {

// Splits a command line at blanks.
std::vector<std::string> splitCmdLine(const std::string& line);
// The value of KEY=value (first such token), empty when absent.
std::string getCmdLineValue(const std::string& key, const std::vector<std::string>& tokens);
// True when one token equals text exactly ("DPI=0", "HDX=1").
bool hasCmdLineToken(const std::string& text, const std::vector<std::string>& tokens);

}  // namespace jix
