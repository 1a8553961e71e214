// The application's one app object: the switches for the runtime, the custom scheme "qev" and the
// render-process handler that forwards the renderer's callbacks to its delegates.
//
// Threading: OnBeforeCommandLineProcessing and OnRegisterCustomSchemes on the main thread during
// start-up; the render-process callbacks on the runtime's renderer thread. The delegate set is
// written only in the constructor.
#pragma once

#include "cef/cef_v8.h"
#include "shared/common/client_app.h"

#include <set>

namespace client {

class ClientAppRenderer : public ClientApp, public CefRenderProcessHandler {
 public:
  class Delegate : public virtual CefBaseRefCounted {
   public:
    virtual void OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) { (void)app; }
    virtual void OnBrowserCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefDictionaryValue> extra_info) {
      (void)app, (void)browser, (void)extra_info;
    }
    virtual void OnBrowserDestroyed(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser) {
      (void)app, (void)browser;
    }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientAppRenderer> app) {
      (void)app;
      return nullptr;
    }
    virtual void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
      (void)app, (void)browser, (void)frame, (void)context;
    }
    virtual void OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
      (void)app, (void)browser, (void)frame, (void)context;
    }
    virtual void OnUncaughtException(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                     CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) {
      (void)app, (void)browser, (void)frame, (void)context, (void)exception, (void)stackTrace;
    }
    virtual void OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) {
      (void)app, (void)browser, (void)frame, (void)node;
    }
    virtual bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame, CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) {
      (void)app, (void)browser, (void)frame, (void)source_process, (void)message;
      return false;
    }
  };
  typedef std::set<CefRefPtr<Delegate>> DelegateSet;

  ClientAppRenderer();

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override;
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override;
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefRenderProcessHandler
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

 private:
  // Fills the delegate set; defined by the program's renderer side.
  static void CreateDelegates(DelegateSet& delegates);

  DelegateSet delegates_;
  CefRefPtr<CefBrowserProcessHandler> pump_handler_;
  IMPLEMENT_REFCOUNTING(ClientAppRenderer);
  DISALLOW_COPY_AND_ASSIGN(ClientAppRenderer);
};

}  // namespace client
