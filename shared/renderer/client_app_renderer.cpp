#include "shared/renderer/client_app_renderer.h"

#include "duilib/UIDisplayScale.h"
#include "shared/common/pump_hook.h"

#include <cstdio>

namespace client {

namespace {

// Hands the runtime's work requests to the external pump (shared/common/pump_hook.h).
class PumpHandler : public CefBrowserProcessHandler {
 public:
  void OnScheduleMessagePumpWork(int64_t delay_ms) override { RunPumpWorkHook(delay_ms); }
  IMPLEMENT_REFCOUNTING(PumpHandler);
};

}  // namespace

ClientAppRenderer::ClientAppRenderer() { CreateDelegates(delegates_); }

void ClientAppRenderer::OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> line) {
  char scale[32];
  std::snprintf(scale, sizeof scale, "%f", DuiLib::GetDisplayScale());
  line->AppendSwitch("single-process");
  line->AppendSwitchWithValue("lang", "zh-CN");
  line->AppendSwitchWithValue("locale", "zh-CN");
  line->AppendSwitch("disable-web-security");
  line->AppendSwitch("enable-media-stream");
  line->AppendSwitchWithValue("touch-events", "enabled");
  line->AppendSwitchWithValue("--force-device-scale-factor", scale);
  line->AppendSwitch("disable-gpu");
  line->AppendSwitch("disable-gpu-compositing");
  line->AppendSwitchWithValue("disable-gpu-vsync", "gpu");
  line->AppendSwitchWithValue("log-severity", "info");
}

void ClientAppRenderer::OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) {
  registrar->AddCustomScheme("qev", CEF_SCHEME_OPTION_STANDARD);
}

// The external pump needs the runtime's work requests; without that loop there is none.
CefRefPtr<CefBrowserProcessHandler> ClientAppRenderer::GetBrowserProcessHandler() {
  if (!CefCommandLine::GetGlobalCommandLine()->HasSwitch("external-message-pump")) return nullptr;
  if (!pump_handler_) pump_handler_ = new PumpHandler();
  return pump_handler_;
}

void ClientAppRenderer::OnWebKitInitialized() {
  for (auto& d : delegates_) d->OnWebKitInitialized(this);
}

void ClientAppRenderer::OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info) {
  for (auto& d : delegates_) d->OnBrowserCreated(this, browser, extra_info);
}

void ClientAppRenderer::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (auto& d : delegates_) d->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> ClientAppRenderer::GetLoadHandler() {
  for (auto& d : delegates_)
    if (CefRefPtr<CefLoadHandler> h = d->GetLoadHandler(this)) return h;
  return nullptr;
}

void ClientAppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {
  for (auto& d : delegates_) d->OnContextCreated(this, browser, frame, context);
}

void ClientAppRenderer::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context) {
  for (auto& d : delegates_) d->OnContextReleased(this, browser, frame, context);
}

void ClientAppRenderer::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                            CefRefPtr<CefV8StackTrace> stackTrace) {
  for (auto& d : delegates_) d->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void ClientAppRenderer::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefDOMNode> node) {
  for (auto& d : delegates_) d->OnFocusedNodeChanged(this, browser, frame, node);
}

bool ClientAppRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
  for (auto& d : delegates_)
    if (d->OnProcessMessageReceived(this, browser, frame, source_process, message)) return true;
  return false;
}

}  // namespace client
