// The chat's texts from outside: chat messages other members publish on the meeting topic and the
// server's word-check answers, read as the chat page reads them; a message read is written again
// and its stamp must read the same (saturated at the largest signed value).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qevmembers/chat_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qev::members::ChatMessageFields msg;
  if (qev::members::ParseChatMessage(text, &msg)) {
    qev::members::ChatMessageFields again;
    const std::string written =
        qev::members::BuildChatMessage("1001", msg.message, msg.timestamp, msg.receiveUserId);
    if (!qev::members::ParseChatMessage(written, &again) ||
        again.timestamp != (msg.timestamp > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : msg.timestamp))
      std::abort();
  }
  int invalid = 0;
  std::string blocked;
  qev::members::ParseCheckAnswer(text, &invalid, &blocked);
  return 0;
}
