// A page call as the main window's dispatcher and its page actions see it, and the answer that
// goes back: the answer text travels in `parameters` under the call's id.
#pragma once

#include <string>

namespace client {

struct JsCallRecord {
  std::string function_name;  // UTF-8
  std::string parameters;     // UTF-8, normally JSON text
  int call_id = -1;           // -1: belongs to no page call
};

}  // namespace client
