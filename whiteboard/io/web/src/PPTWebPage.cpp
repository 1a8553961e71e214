#include "Orvo/PPTWebPage.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "Orvo/H5LogHook.h"
#include "Orvo/WinWebPage.h"

namespace Orvo {

std::string jsStringLiteral(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
          // Line and paragraph separators end a line inside older script engines' literals.
          out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Writes the members of a script object: unquoted names, values as literals, in the order given.
class ScriptObjectWriter {
public:
  ScriptObjectWriter& str(const char* name, const std::string& v) { return raw(name, jsStringLiteral(v)); }
  ScriptObjectWriter& boolean(const char* name, bool v) { return raw(name, v ? "true" : "false"); }
  template <class N>
  ScriptObjectWriter& number(const char* name, N v) {
    std::ostringstream os;
    os << v;
    return raw(name, os.str());
  }
  const std::string& text() const { return m_text; }

private:
  ScriptObjectWriter& raw(const char* name, const std::string& value) {
    if (!m_text.empty()) m_text += ',';
    m_text += name;
    m_text += ':';
    m_text += value;
    return *this;
  }
  std::string m_text;
};

PPTWebPageFactory::PPTWebPageFactory(IProxyPPTWebPage* proxy, std::shared_ptr<IWebPageFactory> underlying)
    : m_underlying(std::move(underlying)), m_proxy(proxy) {}

PPTWebPageFactory::~PPTWebPageFactory() {
  if (m_underlying) m_underlying->cleanup();
  m_bridge.reset();
  m_handlers.clear();
  m_underlying.reset();
}

bool PPTWebPageFactory::startup(const std::string& first, const std::string& folder) {
  return m_underlying ? m_underlying->startup(first, folder) : false;
}

bool PPTWebPageFactory::cleanup() { return m_underlying ? m_underlying->cleanup() : false; }

void PPTWebPageFactory::setCallback(IPPTWebPageFactoryCallback* callback) {
  // The bridge is made once; later calls (a null callback included) register the same one again.
  if (!m_bridge) m_bridge = std::make_shared<PPTWebPageCallbackBridge>(callback);
  if (m_underlying) m_underlying->setCallback(m_bridge.get());
}

void PPTWebPageFactory::reserved() {
  if (m_underlying) m_underlying->reserved();
}

void PPTWebPageFactory::openWebPage(std::shared_ptr<IPPTWebPage>& page, const std::string& id, const std::string& url,
                                    std::uint64_t container, IPPTWebPageCallback* callback) {
  if (!m_underlying) {
    page.reset();
    return;
  }
  std::erase_if(m_handlers, [](const auto& entry) { return entry.second.expired(); });
  auto handler = std::make_shared<JavaScriptMessageHandler>(callback);
  std::shared_ptr<IWebPage> web = m_underlying->createPage(id, url, container, handler.get());
  m_handlers[id] = handler;
  page = std::make_shared<PPTWebPage>(id, std::move(web), handler.get(), handler);
}

std::size_t PPTWebPageFactory::handlerCount() const {
  return static_cast<std::size_t>(
      std::count_if(m_handlers.begin(), m_handlers.end(), [](const auto& entry) { return !entry.second.expired(); }));
}

JavaScriptMessageHandler* PPTWebPageFactory::handler(const std::string& id) const {
  auto it = m_handlers.find(id);
  if (it == m_handlers.end()) return nullptr;
  // The page that owns it keeps it alive while the caller uses the pointer.
  return it->second.lock().get();
}

IPPTWebPageFactory* createPPTWebPageFactory(IProxyPPTWebPage* proxy) {
  return createPPTWebPageFactory(proxy, std::make_shared<WinWebPageFactory>());
}

IPPTWebPageFactory* createPPTWebPageFactory(IProxyPPTWebPage* proxy, std::shared_ptr<IWebPageFactory> underlying) {
  return new PPTWebPageFactory(proxy, std::move(underlying));
}

}  // namespace Orvo

using Orvo::jsStringLiteral;
using Orvo::ScriptObjectWriter;

PPTWebPage::PPTWebPage(const std::string& id, std::shared_ptr<Orvo::IWebPage> page,
                       Orvo::JavaScriptMessageHandler* handler, std::shared_ptr<Orvo::JavaScriptMessageHandler> owned)
    : m_id(id), m_ownedHandler(std::move(owned)), m_page(std::move(page)), m_handler(handler) {
  ORVO_H5_LOG(3, this, m_className, "PPTWebPage " << m_id);
}

PPTWebPage::~PPTWebPage() {
  ORVO_H5_LOG(3, this, m_className, "~PPTWebPage " << m_id);
  close();
  m_page.reset();
}

void PPTWebPage::show() {
  ORVO_H5_LOG(3, this, m_className, "show");
  if (m_page) m_page->show();
}

void PPTWebPage::hide() {
  ORVO_H5_LOG(3, this, m_className, "hide");
  if (m_page) m_page->hide();
}

void PPTWebPage::close() {
  ORVO_H5_LOG(3, this, m_className, "close " << m_id);
  if (m_page) m_page->close();
  m_handler = nullptr;
}

void PPTWebPage::resize(std::int32_t width, std::int32_t height) {
  ORVO_H5_LOG(3, this, m_className, "resize");
  if (m_page) m_page->resize(width, height);
}

void PPTWebPage::scale(float scale, float x, float y) {
  if (m_page) m_page->scale(scale, x, y);
}

void PPTWebPage::reserved() {
  if (m_page) m_page->reserved();
}

void PPTWebPage::snapshot(const std::string& path, bool viewArea, std::int32_t contentW, std::int32_t contentH) {
  if (m_page) m_page->snapshot(path, viewArea, contentW, contentH);
}

void PPTWebPage::refresh() {
  if (m_page) m_page->refresh();
}

void PPTWebPage::setContentSize(std::int32_t width, std::int32_t height) {
  if (m_page) m_page->setContentSize(width, height);
}

void PPTWebPage::setUIResponse(bool flag) {
  if (m_page) m_page->setUIResponse(flag);
}

std::uint64_t PPTWebPage::getHandle() { return m_page ? m_page->getHandle() : 0; }

void PPTWebPage::run(const char* label, const std::string& script) {
  if (label != nullptr) ORVO_H5_LOG(5, this, m_className, label << script);
  if (m_page) m_page->evaluateJavaScript(script);
}

std::string PPTWebPage::external(const std::string& members) {
  return "window.postMessage(JSON.stringify({type:\"external-h5\",payload:{" + members + "},version:1}), \"*\")";
}

void PPTWebPage::centerSlide(bool first, bool second) {
  if (m_external) return;
  run("CenterSlide, js:", std::string("window.CenterSlide(") + (first ? "true" : "false") + "," +
                              (second ? "true" : "false") + ")");
}

void PPTWebPage::jumpTo(std::int32_t page, std::int32_t step) {
  ORVO_H5_LOG(3, this, m_className, "jumpTo, page:" << page << ",step:" << step);
  if (m_external) {
    run(nullptr, external(ScriptObjectWriter().str("command", "changePageState").number("pageIndex", page)
                              .number("step", step).text()));
  } else {
    run(nullptr, "window.GotoStep(" + std::to_string(step) + "," + std::to_string(page) + ",1)");
  }
}

void PPTWebPage::setMediaState(std::string selector, bool isPlaying, double position) {
  std::ostringstream pos;
  pos << position;
  if (m_external) {
    run("setMediaState, js:", external(ScriptObjectWriter()
                                           .str("command", "changeMediaState")
                                           .boolean("isPlaying", isPlaying)
                                           .str("selector", selector)
                                           .number("position", position)
                                           .text()));
  } else {
    run("setMediaState, js:", "window.SetMediaState(" + jsStringLiteral(selector) + "," + (isPlaying ? "1" : "0") +
                                  "," + pos.str() + ")");
  }
}

void PPTWebPage::pauseAllMedias() {
  if (m_external) return;
  run("pauseAllMedias, js:", "window.pauseAllMedias()");
}

void PPTWebPage::runTrigger(std::int32_t id) {
  if (m_external) return;
  run("runTrigger, js:", "Presentation.RunTrigger(" + std::to_string(id) + ")");
}

void PPTWebPage::nextStep() {
  run("nextStep, js:", m_external ? external(ScriptObjectWriter().str("command", "goNextStep").text())
                                  : std::string("Presentation.Next()"));
}

void PPTWebPage::prevStep() {
  run("prevStep, js:", m_external ? external(ScriptObjectWriter().str("command", "goPrevStep").text())
                                  : std::string("Presentation.Prev()"));
}

void PPTWebPage::sendCustomMessage(std::string message) {
  if (!m_external) return;
  run("sendCustomMessage, js:",
      external(ScriptObjectWriter().str("command", "customMessageReceived").str("message", message).text()));
}

void PPTWebPage::urlCallback(const std::string& url) {
  if (m_handler != nullptr) m_handler->urlChangeCallback(url);
}

void PPTWebPage::snapshotCallback(const std::string& path) {
  if (m_handler != nullptr) m_handler->snapshotCallback(path);
}
