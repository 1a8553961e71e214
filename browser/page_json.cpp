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

namespace {
std::string Written(const Json::Value& value) {
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  return writer.write(value);
}

// Text that is no JSON object or array: as it came unless a secret's name shows in it, for then its
// value may stand next to it where no reader can tell where it ends.
std::string PlainForLog(const std::string& text, const char* what) {
  if (!IsSecretName(text)) return text;
  return std::string("<") + what + ", " + std::to_string(text.size()) + " bytes>";
}
}  // namespace

std::string MaskedForLog(const std::string& text) {
  Json::Value root;
  // The reader's depth limit bounds the walk.
  if (!Parse(text, &root)) return PlainForLog(text, "not JSON");
  if (root.isString()) {
    // A page may send its JSON once more encoded as a string: the string's own text is masked.
    const std::string inner = root.asString();
    Json::Value parsed;
    if (Parse(inner, &parsed) && (parsed.isObject() || parsed.isArray())) {
      MaskSecrets(parsed);
      return Written(Json::Value(Written(parsed)));
    }
    return PlainForLog(text, "a string naming a secret");
  }
  if (!(root.isObject() || root.isArray())) return text;
  MaskSecrets(root);
  return Written(root);
}

}  // namespace client::page_json
