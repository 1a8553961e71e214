// Start-up helpers of the remote-input host: its command line, channel id and crash report.
// All functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fenn {

// Value of the first token KEY=value of a command line split at spaces only (whole tokens only:
// "XPID=9" does not answer PID, a tab stays inside its token); empty when there is none.
std::string getCmdLineValue(const std::string& key, const std::string& line);
// True for an empty value or one of 1..maxDigits decimal digits.
bool isValidIdValue(const std::string& value, std::size_t maxDigits);
// LOG= value: on when, read as a decimal integer from its start (leading white space skipped,
// anything after the digits ignored), it is 1.
bool logForwardingOn(const std::string& value);
// "fenn_host", then "_" PID and "_" MID for each value that is not empty.
std::string makeChannelId(const std::string& pid, const std::string& mid);
// Name of a Windows exception code; "UNKNOWN EXCEPTION(n)" for the unnamed ones.
std::wstring exceptionCodeName(uint32_t code);
// Full name of this process's crash report file.
std::string getCrashReportPath();

}  // namespace fenn
