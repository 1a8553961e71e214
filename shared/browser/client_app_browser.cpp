#include "shared/browser/client_app_browser.h"

namespace client {

void ClientAppBrowser::PopulateSettings(CefRefPtr<CefCommandLine> command_line, CefSettings& settings) {
  settings.multi_threaded_message_loop = command_line->HasSwitch("multi-threaded-message-loop");
  if (!settings.multi_threaded_message_loop)
    settings.external_message_pump = command_line->HasSwitch("external-message-pump");
  std::vector<std::string> schemes;
  RegisterCookieableSchemes(schemes);
  if (!schemes.empty()) {
    std::string list;
    for (auto& s : schemes) list += (list.empty() ? "" : ",") + s;
    settings.cookieable_schemes_list = list;
  }
}

}  // namespace client
