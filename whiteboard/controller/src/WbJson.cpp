#include "WbJson.h"

namespace quira::wbjson {

json parse(const std::string& text) { return json::parse(text); }

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::strict); }

std::string dumpForLog(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace quira::wbjson
