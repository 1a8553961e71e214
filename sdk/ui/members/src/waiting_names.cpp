#include "qevmembers/waiting_names.h"

#include <json/json.h>

#include <exception>
#include <memory>

namespace qev::members {

std::string FindWaitingName(const std::string& json, const std::string& idText) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // The reader throws on input nested past its depth limit; that answer is as unreadable as any.
  try {
    if (json.empty() || !reader->parse(json.data(), json.data() + json.size(), &root, &errors)) return {};
  } catch (const std::exception&) {
    return {};
  }
  if (!root.isArray()) return {};
  for (const Json::Value& el : root) {
    if (!el.isObject()) continue;
    const Json::Value& id = el["Id"];
    if (!id.isString() || id.asString() != idText) continue;
    const Json::Value& name = el["Name"];
    return name.isString() ? name.asString() : std::string();
  }
  return {};
}

}  // namespace qev::members
