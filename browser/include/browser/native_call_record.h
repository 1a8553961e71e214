// A page call on its way to the root window that hosts the page: posted with message 9011
// (wParam the call id, lParam the record); the receiving window deletes it.
#pragma once

#include <string>

namespace client {

constexpr unsigned kNativeCallMessage = 9011;

struct NativeCallRecord {
  int call_id = 0;
  std::string function_name;  // UTF-8
  std::string parameters;     // UTF-8 JSON text
};

}  // namespace client
