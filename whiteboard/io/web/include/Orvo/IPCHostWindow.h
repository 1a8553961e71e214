// The host side of the web-render program: starts WebProcess, turns page operations into request
// messages (queued until WebProcess announces its window), and turns its replies into page and
// factory callbacks.
//
// Safety: only the started child may connect; replies are decoded within their bytes (malformed
// ones are dropped with a level-2 line); a snapshot path that does not fit its field is refused;
// closing waits at most 5 s for WebProcess, then ends it; a WebProcess that ends or crashes is
// noticed, the request under way fails and later requests wait for the next one.
//
// Threading: no lock. Every call runs on the thread that constructed the host, which must pump
// window messages; replies are handled there, inside the window procedure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Orvo/IPCMessageWindow.h"
#include "Orvo/PPTWebPageTypes.h"

namespace Orvo {

class IWebPageFactoryCallback {
public:
  virtual ~IWebPageFactoryCallback() = default;
  virtual void onStartup() = 0;
};

class IPCHostWindow : public IPCMessageWindow {
public:
  struct MessageData {
    MessageData(const void* bytes, std::int32_t n);
    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t size;
  };

  // How long closeWebProcess waits for WebProcess to end before ending it.
  static constexpr int kCloseWaitMs = 5000;

  IPCHostWindow();
  ~IPCHostWindow() override;

  HWND windowHandle() const { return m_hwnd; }
  bool startWebProcess(const std::string& path);
  bool closeWebProcess();
  void openWebPage(const std::string& id, const std::string& url, std::uint64_t container, IWebPageCallback* callback);
  void closeWebPage(const std::string& id);
  void showWebPage(const std::string& id);
  void hideWebPage(const std::string& id);
  void resizeWebPage(const std::string& id, std::int32_t width, std::int32_t height);
  void setContentSize(const std::string& id, std::int32_t width, std::int32_t height);
  void scaleWebPage(const std::string& id, float scale, float x, float y);
  void snapshotWebPage(const std::string& id, const std::string& path, bool viewArea, std::int32_t contentW,
                       std::int32_t contentH);
  void evaluateWebPageJavaScript(const std::string& id, const std::string& script);
  void setFactoryCallback(IWebPageFactoryCallback* callback);
  std::uint64_t findPageHandle(const std::string& id) const;
  void sendPeerMessage(const void* message, std::int32_t size);

  void onCopyData(HWND sender, const void* data, DWORD size) override;

  // The started WebProcess (0 when none runs).
  pid_t processId() const { return m_processId; }

protected:
  void onPeerClosed(HWND peer) override;

private:
  void send(const std::vector<std::uint8_t>& bytes);

  HWND m_peerWindow = nullptr;
  std::uint64_t m_hostHandleInPeer = 0;
  pid_t m_processId = 0;
  // Processes of earlier starts, ended and reaped by closeWebProcess.
  std::vector<pid_t> m_earlierProcesses;
  IWebPageFactoryCallback* m_factoryCallback = nullptr;
  const std::string m_name = "IPCHostWindow";
  std::map<std::string, std::uint64_t> m_pageHandles;
  std::map<std::string, IWebPageCallback*> m_pageCallbacks;
  std::deque<std::shared_ptr<MessageData>> m_pendingMessages;
};

}  // namespace Orvo
