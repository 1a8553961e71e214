#include "browser/page_json.h"

#include <algorithm>
#include <cctype>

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

bool IsSecretName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"password", "passwd", "pwd", "secret", "token", "key"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

namespace {
void MaskSecrets(Json::Value& value) {
  if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      Json::Value& member = value[name];
      if (IsSecretName(name) && !member.isNull())
        member = "***";
      else
        MaskSecrets(member);
    }
  } else if (value.isArray()) {
    for (Json::Value& item : value) MaskSecrets(item);
  }
}
}  // namespace

std::string MaskedForLog(const std::string& text) {
  Json::Value root;
  // The reader's depth limit bounds the walk.
  if (!Parse(text, &root) || !(root.isObject() || root.isArray())) return text;
  MaskSecrets(root);
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  return writer.write(root);
}

}  // namespace client::page_json
