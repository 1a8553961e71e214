// One web page and the maker of pages, as the H5 page layer sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Orvo/PPTWebPageTypes.h"

namespace Orvo {

class IWebPageFactoryCallback;

class IWebPage {
public:
  virtual ~IWebPage() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;
  virtual void resize(std::int32_t width, std::int32_t height) = 0;
  virtual void scale(float scale, float x, float y) = 0;
  virtual void reserved() = 0;
  virtual void snapshot(const std::string& path, bool viewArea, std::int32_t contentW, std::int32_t contentH) = 0;
  virtual void refresh() = 0;
  virtual void setContentSize(std::int32_t width, std::int32_t height) = 0;
  virtual void setUIResponse(bool flag) = 0;
  virtual std::uint64_t getHandle() = 0;
  virtual void evaluateJavaScript(const std::string& script) = 0;
};

class IWebPageFactory {
public:
  virtual ~IWebPageFactory() = default;
  virtual bool startup(const std::string& unused, const std::string& basePath) = 0;
  virtual bool cleanup() = 0;
  virtual void setCallback(IWebPageFactoryCallback* callback) = 0;
  virtual void reserved() {}
  virtual std::shared_ptr<IWebPage> createPage(const std::string& id, const std::string& url, std::uint64_t container,
                                               IWebPageCallback* callback) = 0;
};

}  // namespace Orvo
