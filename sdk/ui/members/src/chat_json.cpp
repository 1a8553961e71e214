#include "qevmembers/chat_json.h"

#include <json/json.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace qev::members {

namespace {

// Spaces skipped, then decimal digits up to the first other character; no sign; saturates. (The
// same reading as the helpers' StringToUInt64, kept here so the reader stands alone.)
uint64_t DecimalOf(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  uint64_t v = 0;
  for (; i != std::string::npos && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t d = uint64_t(text[i] - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::numeric_limits<uint64_t>::max();
    v = v * 10 + d;
  }
  return v;
}

bool Parse(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

// A scalar as text (numbers and booleans as jsoncpp writes them); anything else is empty.
std::string TextOf(const Json::Value& v) {
  try {
    if (v.isString() || v.isNumeric() || v.isBool()) return v.asString();
  } catch (const std::exception&) {
  }
  return {};
}

int IntOf(const Json::Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isUInt() || v.isInt64() || v.isUInt64()) return 1;  // out of int range: certainly not 0
  if (v.isDouble()) return v.asDouble() != 0 ? 1 : 0;
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isString()) return std::atoi(v.asString().c_str());
  return 0;
}

}  // namespace

bool ParseChatMessage(const std::string& json, ChatMessageFields* out) {
  Json::Value root;
  if (!Parse(json, &root) || !root.isObject()) return false;
  if (!out) return true;
  out->message = TextOf(root["message"]);
  out->receiveUserId = TextOf(root["receiveUserId"]);
  const Json::Value& t = root["timestamp"];
  out->timestamp = t.isUInt64() ? t.asUInt64() : DecimalOf(TextOf(t));
  return true;
}

bool ParseCheckAnswer(const std::string& json, int* invalidWords, std::string* message) {
  Json::Value root;
  // Any other JSON value (a number, an array) is as unreadable as no JSON at all.
  if (!Parse(json, &root) || !root.isObject()) return false;
  if (invalidWords) *invalidWords = IntOf(root["invalidWords"]);
  if (message) *message = TextOf(root["message"]);
  return true;
}

std::string BuildChatMessage(const std::string& sendUserId, const std::string& utf8Message, uint64_t timestampMs,
                             const std::string& receiveUserId) {
  Json::Value v(Json::objectValue);
  v["sendUserId"] = sendUserId;
  v["message"] = utf8Message;
  v["timestamp"] = Json::Int64(timestampMs > uint64_t(std::numeric_limits<int64_t>::max())
                                   ? std::numeric_limits<int64_t>::max()
                                   : int64_t(timestampMs));
  v["receiveUserId"] = receiveUserId;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return Json::StyledWriter().write(v);
#pragma GCC diagnostic pop
}

}  // namespace qev::members
