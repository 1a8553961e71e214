// The common base of the application's one app object.
#pragma once

#include "cef/cef_app.h"

namespace client {

class ClientApp : public CefApp {
 public:
  ClientApp() = default;

 private:
  DISALLOW_COPY_AND_ASSIGN(ClientApp);
};

}  // namespace client
