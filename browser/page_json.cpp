#include "browser/page_json.h"

namespace client::page_json {

bool Parse(const std::string& text, Json::Value* root) {
  Json::Reader reader;
  try {
    return reader.parse(text, *root, true);
  } catch (const Json::Exception&) {
    return false;
  }
}

const Json::Value& Member(const Json::Value& object, const char* name) {
  static const Json::Value null;
  if (!object.isObject()) return null;
  const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
  return found ? *found : null;
}

std::string Text(const Json::Value& object, const char* name) {
  const Json::Value& v = Member(object, name);
  return v.isString() ? v.asString() : std::string();
}

int Int(const Json::Value& object, const char* name, int absent) {
  const Json::Value& v = Member(object, name);
  return v.isInt() ? v.asInt() : absent;
}

bool Bool(const Json::Value& object, const char* name, bool absent) {
  const Json::Value& v = Member(object, name);
  return v.isBool() ? v.asBool() : absent;
}

}  // namespace client::page_json
