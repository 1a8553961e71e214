// The renderer side of the page bridge: the extension "v8/CefWebInstance", its native functions,
// the kept callbacks and registered page functions, and the bridge's process messages.
//
// Threading: everything runs on the runtime's renderer thread.
#pragma once

#include "shared/renderer/client_app_renderer.h"

#include <map>
#include <mutex>
#include <utility>

// Keeps the pages' callbacks and registered functions and talks to the browser side.
class qevJsBridge : public CefV8ArrayBufferReleaseCallback {
 public:
  qevJsBridge();
  // Sends "CallCppFunctionMessage" under the next call id and keeps the callback, when there is
  // one, under that id until its context is released (a later answer runs it again). False when
  // that id is still taken.
  bool CallNative(const CefString& function_name, const CefString& params, CefRefPtr<CefV8Value> callback);
  bool RegisterFunction(const CefString& function_name, CefRefPtr<CefV8Value> function, bool replace);
  bool OnCallBack(int call_id, const CefString& answer);
  bool ExecuteJsFunction(const CefString& function_name, const CefString& text, CefRefPtr<CefFrame> frame);
  bool ExecuteJsFunctionWithData(const CefString& function_name, const CefString& text,
                                 CefRefPtr<CefBinaryValue> data, CefRefPtr<CefFrame> frame);
  // Drops what belongs to a released context: nothing could run it any more.
  void OnContextReleased(CefRefPtr<CefV8Context> context);
  void ReleaseBuffer(void* buffer) override;
  // Call ids with a kept callback.
  size_t KeptCallbacks() const { return callbacks_.size(); }

 private:
  std::map<std::pair<CefString, int64_t>, CefRefPtr<CefV8Value>> functions_;
  std::map<int32_t, std::pair<CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>>> callbacks_;
  int32_t next_call_id_;
  IMPLEMENT_REFCOUNTING(qevJsBridge);
};

// The handler of the extension's native functions "call" and "register".
class qevCefV8Handler : public CefV8Handler {
 public:
  qevCefV8Handler();
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;
  bool ExecuteJsCallBack(int call_id, const CefString& answer);
  bool ExecuteJsFunction(const CefString& function_name, const CefString& text, CefRefPtr<CefFrame> frame);
  bool ExecuteJsFunctionWithData(const CefString& function_name, const CefString& text,
                                 CefRefPtr<CefBinaryValue> data, CefRefPtr<CefFrame> frame);
  void OnContextReleased(CefRefPtr<CefV8Context> context);

 private:
  std::mutex mutex_;
  CefRefPtr<qevJsBridge> bridge_;
  IMPLEMENT_REFCOUNTING(qevCefV8Handler);
};

namespace client::renderer {

// The script of the extension "v8/CefWebInstance".
extern const char kCefWebInstanceScript[];

class ClientRenderDelegate : public ClientAppRenderer::Delegate {
 public:
  ClientRenderDelegate();
  void OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) override;
  void OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

 private:
  bool last_node_is_editable_ = false;
  CefRefPtr<qevCefV8Handler> handler_;
  IMPLEMENT_REFCOUNTING(ClientRenderDelegate);
};

}  // namespace client::renderer
