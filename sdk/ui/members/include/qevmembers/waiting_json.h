// The waiting room's JSON texts from the signalling library (the server's words): the room's
// information, its members and a search answer. A text that does not parse, or has the wrong
// shape, gives nothing; a field of the wrong type counts as missing.
//
// Threading: any thread (no state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qev::members {

struct WaitingEntry {
  uint64_t userId = 0;
  std::string utf8Name;
  int64_t joinTime = 0;  // 0 when missing
};

// "state" of the room information: switched on when not 0. Nothing for a text that is not an
// object; an object without an integral "state" counts as off.
std::optional<bool> ParseWaitingRoomState(const std::string& text);
// The members of the array, in order; elements that are not objects are skipped.
std::optional<std::vector<WaitingEntry>> ParseWaitingMembers(const std::string& text);
// The "nid" texts of a search answer's array, in order (elements without one give "").
std::optional<std::vector<std::string>> ParseWaitingSearchIds(const std::string& text);

}  // namespace qev::members
