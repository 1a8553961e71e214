#include "Orvo/WinWebPage.h"

namespace Orvo {

WinWebPage::~WinWebPage() {
  if (m_host != nullptr) m_host->closeWebPage(m_id);
}

void WinWebPage::show() {
  if (m_host != nullptr) m_host->showWebPage(m_id);
}

void WinWebPage::hide() {
  if (m_host != nullptr) m_host->hideWebPage(m_id);
}

void WinWebPage::close() {
  if (m_host != nullptr) m_host->closeWebPage(m_id);
}

void WinWebPage::resize(std::int32_t width, std::int32_t height) {
  if (m_host != nullptr) m_host->resizeWebPage(m_id, width, height);
}

void WinWebPage::scale(float scale, float x, float y) {
  if (m_host != nullptr) m_host->scaleWebPage(m_id, scale, x, y);
}

void WinWebPage::snapshot(const std::string& path, bool viewArea, std::int32_t contentW, std::int32_t contentH) {
  if (m_host != nullptr) m_host->snapshotWebPage(m_id, path, viewArea, contentW, contentH);
}

void WinWebPage::setContentSize(std::int32_t width, std::int32_t height) {
  if (m_host != nullptr) m_host->setContentSize(m_id, width, height);
}

std::uint64_t WinWebPage::getHandle() { return m_host != nullptr ? m_host->findPageHandle(m_id) : 0; }

void WinWebPage::evaluateJavaScript(const std::string& script) {
  if (m_host != nullptr) m_host->evaluateWebPageJavaScript(m_id, script);
}

bool WinWebPageFactory::startup(const std::string& /*unused*/, const std::string& basePath) {
  if (!m_host) m_host = std::make_unique<IPCHostWindow>();
  return m_host->startWebProcess(basePath);
}

bool WinWebPageFactory::cleanup() { return m_host ? m_host->closeWebProcess() : false; }

void WinWebPageFactory::setCallback(IWebPageFactoryCallback* callback) {
  if (m_host) m_host->setFactoryCallback(callback);
}

std::shared_ptr<IWebPage> WinWebPageFactory::createPage(const std::string& id, const std::string& url,
                                                        std::uint64_t container, IWebPageCallback* callback) {
  auto page = std::make_shared<WinWebPage>(id, m_host.get());
  if (m_host) m_host->openWebPage(id, url, container, callback);
  return page;
}

}  // namespace Orvo
