// The native face of a courseware page (a slide deck turned web page, or an outside H5 page): page
// operations become calls on the web page or scripts it evaluates, and the page's messages come back
// through a message handler that the factory keeps per page id.
//
// Every text placed into a script is written as a JavaScript string literal (quotes, backslashes,
// control characters and U+2028/U+2029 escaped), so a selector or message cannot end its literal.
//
// Threading: no locks; every call comes from the courseware's message thread, which also runs
// `startup` (the web-render host's window belongs to it) and delivers the page events.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Orvo/IPCHostWindow.h"
#include "Orvo/JavaScriptMessageHandler.h"
#include "Orvo/WebPage.h"

namespace Orvo {

class IPPTWebPage {
public:
  virtual ~IPPTWebPage() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;
  virtual void resize(std::int32_t width, std::int32_t height) = 0;
  virtual void scale(float scale, float x, float y) = 0;
  virtual void reserved() = 0;
  virtual void snapshot(const std::string& path, bool viewArea, std::int32_t contentW, std::int32_t contentH) = 0;
  virtual void refresh() = 0;
  virtual void setContentSize(std::int32_t width, std::int32_t height) = 0;
  virtual void setExternal(bool external) = 0;
  virtual void setUIResponse(bool flag) = 0;
  virtual std::uint64_t getHandle() = 0;
  virtual void centerSlide(bool first, bool second) = 0;
  virtual void jumpTo(std::int32_t page, std::int32_t step) = 0;
  virtual void setMediaState(std::string selector, bool isPlaying, double position) = 0;
  virtual void pauseAllMedias() = 0;
  virtual void runTrigger(std::int32_t id) = 0;
  virtual void nextStep() = 0;
  virtual void prevStep() = 0;
  virtual void sendCustomMessage(std::string message) = 0;
  virtual void urlCallback(const std::string& url) = 0;
  virtual void snapshotCallback(const std::string& path) = 0;
};

class IPPTWebPageFactoryCallback {
public:
  virtual ~IPPTWebPageFactoryCallback() = default;
  virtual void onStartup() = 0;
};

// Ten relays that nothing in this system calls; each passes its text to the same place of the target.
class IProxyPPTWebPage {
public:
  virtual void proxy1(const std::string& text) = 0;
  virtual void proxy2(const std::string& text) = 0;
  virtual void proxy3(const std::string& text) = 0;
  virtual void proxy4(const std::string& text) = 0;
  virtual void proxy5(const std::string& text) = 0;
  virtual void proxy6(const std::string& text) = 0;
  virtual void proxy7(const std::string& text) = 0;
  virtual void proxy8(const std::string& text) = 0;
  virtual void proxy9(const std::string& text) = 0;
  virtual void proxy10(const std::string& text) = 0;
  virtual ~IProxyPPTWebPage() = default;
};

class IProxyWebPage {
public:
  virtual void proxy1(const std::string& text) = 0;
  virtual void proxy2(const std::string& text) = 0;
  virtual void proxy3(const std::string& text) = 0;
  virtual void proxy4(const std::string& text) = 0;
  virtual void proxy5(const std::string& text) = 0;
  virtual void proxy6(const std::string& text) = 0;
  virtual void proxy7(const std::string& text) = 0;
  virtual void proxy8(const std::string& text) = 0;
  virtual void proxy9(const std::string& text) = 0;
  virtual void proxy10(const std::string& text) = 0;
  virtual ~IProxyWebPage() = default;
};

class IPPTWebPageFactory {
public:
  virtual ~IPPTWebPageFactory() = default;
  virtual bool startup(const std::string& first, const std::string& folder) = 0;
  virtual bool cleanup() = 0;
  virtual void setCallback(IPPTWebPageFactoryCallback* callback) = 0;
  virtual void reserved() = 0;
  virtual void openWebPage(std::shared_ptr<IPPTWebPage>& page, const std::string& id, const std::string& url,
                           std::uint64_t container, IPPTWebPageCallback* callback) = 0;
};

// `text` as a JavaScript string literal, quotes included.
std::string jsStringLiteral(const std::string& text);

class PPTWebPageCallbackBridge : public IWebPageFactoryCallback {
public:
  explicit PPTWebPageCallbackBridge(IPPTWebPageFactoryCallback* target) : m_target(target) {}
  void onStartup() override {
    if (m_target != nullptr) m_target->onStartup();
  }

private:
  IPPTWebPageFactoryCallback* const m_target;
};

class PPTWebPageFactory : public IPPTWebPageFactory, public IProxyWebPage {
public:
  PPTWebPageFactory(IProxyPPTWebPage* proxy, std::shared_ptr<IWebPageFactory> underlying);
  ~PPTWebPageFactory() override;

  bool startup(const std::string& first, const std::string& folder) override;
  bool cleanup() override;
  void setCallback(IPPTWebPageFactoryCallback* callback) override;
  void reserved() override;
  void openWebPage(std::shared_ptr<IPPTWebPage>& page, const std::string& id, const std::string& url,
                   std::uint64_t container, IPPTWebPageCallback* callback) override;

  void proxy1(const std::string& t) override { if (m_proxy) m_proxy->proxy1(t); }
  void proxy2(const std::string& t) override { if (m_proxy) m_proxy->proxy2(t); }
  void proxy3(const std::string& t) override { if (m_proxy) m_proxy->proxy3(t); }
  void proxy4(const std::string& t) override { if (m_proxy) m_proxy->proxy4(t); }
  void proxy5(const std::string& t) override { if (m_proxy) m_proxy->proxy5(t); }
  void proxy6(const std::string& t) override { if (m_proxy) m_proxy->proxy6(t); }
  void proxy7(const std::string& t) override { if (m_proxy) m_proxy->proxy7(t); }
  void proxy8(const std::string& t) override { if (m_proxy) m_proxy->proxy8(t); }
  void proxy9(const std::string& t) override { if (m_proxy) m_proxy->proxy9(t); }
  void proxy10(const std::string& t) override { if (m_proxy) m_proxy->proxy10(t); }

  // Handlers of pages still open.
  std::size_t handlerCount() const;
  JavaScriptMessageHandler* handler(const std::string& id) const;

private:
  std::shared_ptr<IWebPageFactory> m_underlying;
  // Each page owns its handler; an entry ends with its page and is removed at the next open.
  std::map<std::string, std::weak_ptr<JavaScriptMessageHandler>> m_handlers;
  IProxyPPTWebPage* const m_proxy;
  std::shared_ptr<PPTWebPageCallbackBridge> m_bridge;
};

// A factory over the Windows web page factory (the web-render host). The caller owns the result.
IPPTWebPageFactory* createPPTWebPageFactory(IProxyPPTWebPage* proxy);
// The same over another web page factory.
IPPTWebPageFactory* createPPTWebPageFactory(IProxyPPTWebPage* proxy, std::shared_ptr<IWebPageFactory> underlying);

}  // namespace Orvo

class PPTWebPage : public Orvo::IPPTWebPage {
public:
  // `owned`, when given, is `handler` kept alive as long as the page (and its web page) is.
  PPTWebPage(const std::string& id, std::shared_ptr<Orvo::IWebPage> page, Orvo::JavaScriptMessageHandler* handler,
             std::shared_ptr<Orvo::JavaScriptMessageHandler> owned = nullptr);
  ~PPTWebPage() override;

  void show() override;
  void hide() override;
  void close() override;
  void resize(std::int32_t width, std::int32_t height) override;
  void scale(float scale, float x, float y) override;
  void reserved() override;
  void snapshot(const std::string& path, bool viewArea, std::int32_t contentW, std::int32_t contentH) override;
  void refresh() override;
  void setContentSize(std::int32_t width, std::int32_t height) override;
  void setExternal(bool external) override { m_external = external; }
  void setUIResponse(bool flag) override;
  std::uint64_t getHandle() override;
  void centerSlide(bool first, bool second) override;
  void jumpTo(std::int32_t page, std::int32_t step) override;
  void setMediaState(std::string selector, bool isPlaying, double position) override;
  void pauseAllMedias() override;
  void runTrigger(std::int32_t id) override;
  void nextStep() override;
  void prevStep() override;
  void sendCustomMessage(std::string message) override;
  void urlCallback(const std::string& url) override;
  void snapshotCallback(const std::string& path) override;

private:
  // Logs "<label><script>" at level 5 and hands the script to the web page.
  void run(const char* label, const std::string& script);
  // The external-h5 envelope around the command's members.
  static std::string external(const std::string& members);

  const std::string m_id;
  std::shared_ptr<Orvo::JavaScriptMessageHandler> m_ownedHandler;  // outlives m_page
  std::shared_ptr<Orvo::IWebPage> m_page;
  Orvo::JavaScriptMessageHandler* m_handler;
  const std::string m_className = "PPTWebPage";
  bool m_external = false;
};
