// The web pages of the web-render host: the factory owns the host and starts WebProcess through
// it; a page forwards every operation to the host under its id.
//
// Lifetime: a page holds the host without owning it, so every page goes before its factory.
// Threading: all calls on the thread of the first `startup` (the host's window thread).
#pragma once

#include <memory>
#include <string>

#include "Orvo/IPCHostWindow.h"
#include "Orvo/WebPage.h"

namespace Orvo {

class WinWebPage : public IWebPage {
public:
  // `host` may be null: the page then stays inert.
  WinWebPage(const std::string& id, IPCHostWindow* host) : m_id(id), m_host(host) {}
  ~WinWebPage() override;

  void show() override;
  void hide() override;
  void close() override;
  void resize(std::int32_t width, std::int32_t height) override;
  void scale(float scale, float x, float y) override;
  void reserved() override {}
  void snapshot(const std::string& path, bool viewArea, std::int32_t contentW, std::int32_t contentH) override;
  void refresh() override {}
  void setContentSize(std::int32_t width, std::int32_t height) override;
  void setUIResponse(bool) override {}
  std::uint64_t getHandle() override;
  void evaluateJavaScript(const std::string& script) override;

private:
  const std::string m_id;
  IPCHostWindow* const m_host;
};

class WinWebPageFactory : public IWebPageFactory {
public:
  bool startup(const std::string& unused, const std::string& basePath) override;
  bool cleanup() override;
  void setCallback(IWebPageFactoryCallback* callback) override;
  std::shared_ptr<IWebPage> createPage(const std::string& id, const std::string& url, std::uint64_t container,
                                       IWebPageCallback* callback) override;

  IPCHostWindow* host() const { return m_host.get(); }

private:
  std::unique_ptr<IPCHostWindow> m_host;
};

}  // namespace Orvo
