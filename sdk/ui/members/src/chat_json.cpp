#include "qevmembers/chat_json.h"

#include <helpers/text.h>
#include <json/json.h>

#include <limits>
#include <memory>

namespace qev::members {

namespace {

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
  if (v.isString()) return StringToInt(v.asString());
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
  out->timestamp = t.isUInt64() ? t.asUInt64() : StringToUInt64(TextOf(t));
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
