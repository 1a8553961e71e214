// Runtime settings that the app object decides.
#pragma once

#include "cef/cef_app.h"

#include <vector>

namespace client {

class ClientAppBrowser {
 public:
  // The message-loop kind from the command line (the multi-threaded loop wins over the external
  // pump); no extra cookieable scheme.
  static void PopulateSettings(CefRefPtr<CefCommandLine> command_line, CefSettings& settings);

 private:
  // Extra cookieable schemes: none.
  static void RegisterCookieableSchemes(std::vector<std::string>& schemes) { (void)schemes; }
};

}  // namespace client
