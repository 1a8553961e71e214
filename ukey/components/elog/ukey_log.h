// The library's log: lines tagged "UKEY" in "plovk_ukey_s.log" under the user's application-data
// folder, through the logging kit and its port here.
//
// Threading: any thread may log; LogStart/LogStop run at library load and unload.
#pragma once

#include <string>

#include "elog.h"

#define UKEY_LOG_TAG "UKEY"
#define ULOGA(...) elog_a(UKEY_LOG_TAG, __VA_ARGS__)
#define ULOGE(...) elog_e(UKEY_LOG_TAG, __VA_ARGS__)
#define ULOGW(...) elog_w(UKEY_LOG_TAG, __VA_ARGS__)
#define ULOGI(...) elog_i(UKEY_LOG_TAG, __VA_ARGS__)
#define ULOGD(...) elog_d(UKEY_LOG_TAG, __VA_ARGS__)
#define ULOGV(...) elog_v(UKEY_LOG_TAG, __VA_ARGS__)

namespace ukey {

constexpr const char* kLogFileName = "plovk_ukey_s.log";
constexpr long kLogMaxSize = 0x500000;  // 5,242,880 bytes
constexpr int kLogRotations = 1;

// Starts the kit with the library's levels, formats and filter (debug).
void LogStart();
void LogStop();
// The full name of the log file, empty when there is none.
std::string LogFilePath();
// Texts for the debugger output; kept for tests when QEV_DEBUG_OUTPUT is unset.
void DebugOut(const char* text);

}  // namespace ukey

// The port's file part.
void log_file_init();
void log_file_deinit();
void log_file_config(const char* name, long maxSize, int rotations);
void log_file_write(const char* log, size_t size);
bool elog_createDir(const char* path);
