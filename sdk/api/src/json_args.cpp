#include "json_args.h"

namespace qevapi {

bool ParseHostJson(const std::string& text, Json::Value& out) {
  Json::Reader reader(Json::Features::all());
  try {
    return reader.parse(text, out, false);
  } catch (const Json::Exception&) {  // nested too deep
    out = Json::Value();
    return false;
  }
}

}  // namespace qevapi
