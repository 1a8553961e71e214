// The chat's two JSON texts from outside: a chat message as members publish it on the meeting's
// topic, and the answer of the server's word check. Readers never throw; a text that is not a
// JSON object is refused.
//
// Threading: plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace qev::members {

struct ChatMessageFields {
  std::string message;        // UTF-8
  std::string receiveUserId;  // decimal text; "" or "0" for everyone
  uint64_t timestamp = 0;     // sender's clock, ms since 1970 UTC (an integer or decimal text)
};

// False when the text is not a JSON object. Missing or mistyped fields read as empty or 0.
bool ParseChatMessage(const std::string& json, ChatMessageFields* out);

// "invalidWords" (not 0: blocked) and "message" (the text a blocked message shows). False when the
// text is not a JSON object.
bool ParseCheckAnswer(const std::string& json, int* invalidWords, std::string* message);

// The styled text of a chat message (keys in alphabetical order).
std::string BuildChatMessage(const std::string& sendUserId, const std::string& utf8Message, uint64_t timestampMs,
                             const std::string& receiveUserId);

}  // namespace qev::members
