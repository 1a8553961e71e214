#include "qevmembers/waiting_json.h"

#include <helpers/text.h>
#include <json/json.h>

#include <memory>

namespace qev::members {

namespace {

bool Parse(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errors;
  // The reader throws past its nesting limit instead of failing.
  try {
    return r->parse(text.data(), text.data() + text.size(), &out, &errors);
  } catch (const Json::Exception&) {
    return false;
  }
}

std::string Text(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isString() ? v.asString() : std::string();
}

}  // namespace

std::optional<bool> ParseWaitingRoomState(const std::string& text) {
  Json::Value root;
  if (!Parse(text, root) || !root.isObject()) return std::nullopt;
  const Json::Value& state = root["state"];
  return state.isIntegral() && (state.isInt64() ? state.asInt64() != 0 : state.asUInt64() != 0);
}

std::optional<std::vector<WaitingEntry>> ParseWaitingMembers(const std::string& text) {
  Json::Value root;
  if (!Parse(text, root) || !root.isArray()) return std::nullopt;
  std::vector<WaitingEntry> out;
  for (const Json::Value& e : root) {
    if (!e.isObject()) continue;
    WaitingEntry w;
    w.userId = StringToUInt64(Text(e, "Id"));
    w.utf8Name = Text(e, "Name");
    const Json::Value& t = e["JoinTime"];
    if (t.isInt64()) w.joinTime = t.asInt64();
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<std::vector<std::string>> ParseWaitingSearchIds(const std::string& text) {
  Json::Value root;
  if (!Parse(text, root) || !root.isArray()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json::Value& e : root) out.push_back(e.isObject() ? Text(e, "nid") : std::string());
  return out;
}

}  // namespace qev::members
