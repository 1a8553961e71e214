// Test control of the simulated meeting-control library: call log, programmed results and
// answers, injected events, server scripts and a look at sessions and rooms.
//
// Threading: every function may be called from any thread, also from inside a callback. Injected
// events are queued on the session's thread and never run inside the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sessionkit/sessionkit.h"

#pragma GCC visibility push(default)

namespace sessionkit::sim {

// One value of an event, in the entry's layout: int for 32-bit values, int64_t, uint64_t, a text
// (std::string) or a null text (nullptr).
using Value = std::variant<int, int64_t, uint64_t, std::string, std::nullptr_t>;

struct Settings {
  int connectDelayMs = 0;    // entry 0 (or 2 for a refusal) this long after mc_connect
  int wordCheckDelayMs = 0;  // default delay of a word-check answer
};
SESSIONKIT_API void configure(const Settings& settings);
SESSIONKIT_API Settings settings();

// Closes every session (waiting for running callbacks), empties rooms, call log, programmed
// results, scripts and log lines; settings back to defaults.
SESSIONKIT_API void reset();

struct Call {
  mc_handle handle = 0;
  std::string fn;    // "mc_setTitle"
  std::string args;  // "\"topic\", 1, true": texts quoted, bools true/false; secrets as <secret>
};
SESSIONKIT_API std::vector<Call> calls(mc_handle handle = 0);  // 0: every session
SESSIONKIT_API int countCalls(std::string_view fn, mc_handle handle = 0);
SESSIONKIT_API void clearCalls();

// The next call of `fn` (any session) returns `result` without doing anything else.
SESSIONKIT_API void setNextResult(std::string_view fn, int64_t result);
// The next buffer query `fn` writes these bytes: as many as fit, and the terminating zero only when
// there is room for it (a 300-byte answer into 128 bytes fills the buffer without one).
SESSIONKIT_API void setNextAnswer(std::string_view fn, std::string bytes);

// Raises entry `entry` with `values` on the session's thread after `delayMs` on the project clock.
// False for an unknown handle, an entry outside 0..75 or values that do not fit the entry's layout.
// An empty entry or a null table entry is skipped by the library, as any event would be.
SESSIONKIT_API bool inject(mc_handle handle, int entry, std::vector<Value> values, int delayMs = 0);
// Replaces the user value that the session hands to its table (tests of a null user value).
SESSIONKIT_API bool setUserValue(mc_handle handle, void* user);
// A log line of the library, handed to the session's log function on its thread.
SESSIONKIT_API bool injectLog(mc_handle handle, std::string level, std::string message);

// Server scripts.
SESSIONKIT_API void refuseToken(const std::string& token);  // mc_connect with it: entry 2, 1003
SESSIONKIT_API void setHost(const std::string& meetingId, uint64_t userId);
// The answer to a word check of exactly `text`: after delayMs, with this many invalid words.
SESSIONKIT_API void scriptWordCheck(const std::string& text, int delayMs, int invalidWords);
SESSIONKIT_API void setRoomConfig(const std::string& meetingId, const std::string& json);
SESSIONKIT_API void addDocument(const std::string& meetingId, const std::string& docCode, const std::string& name);

// Inspection.
struct SessionInfo {
  bool exists = false;
  std::string state;  // "new", "connecting", "connected", "left", "ended"
  std::string meetingId, url;
  uint64_t userId = 0;
  std::string cameraStatus, micStatus;
  std::vector<std::string> clientInfo;  // the six mc_init texts
  std::string options;                  // the mc_init options text as given
  int connectTimeout = 0;
};
SESSIONKIT_API SessionInfo session(mc_handle handle);
SESSIONKIT_API int openSessions();
SESSIONKIT_API uint64_t hostOf(const std::string& meetingId);
SESSIONKIT_API std::vector<uint64_t> membersOf(const std::string& meetingId);
SESSIONKIT_API std::string roomConfig(const std::string& meetingId);
// Every log line the library produced, "<level> <message>", oldest first.
SESSIONKIT_API std::vector<std::string> logLines();

}  // namespace sessionkit::sim

#pragma GCC visibility pop
