#include "Orvo/IPCHostWindow.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "Orvo/H5LogHook.h"
#include "Orvo/WebProcessMessage.h"
#include "quira/QuiraUtils.h"
#include "webprocess/copydata_link.h"
#include "win32/folders.h"

namespace Orvo {

IPCHostWindow::MessageData::MessageData(const void* bytes, std::int32_t n)
    : data(new std::uint8_t[static_cast<std::size_t>(n)]), size(n) {
  std::memcpy(data.get(), bytes, static_cast<std::size_t>(n));
}

IPCHostWindow::IPCHostWindow() : IPCMessageWindow(L"OrvoHostWindow") { ORVO_H5_LOG(3, this, m_name, "IPCHostWindow"); }

IPCHostWindow::~IPCHostWindow() {
  ORVO_H5_LOG(3, this, m_name, "~IPCHostWindow");
  m_pendingMessages.clear();
  m_pageHandles.clear();
  m_pageCallbacks.clear();
}

bool IPCHostWindow::startWebProcess(const std::string& path) {
  std::string base = path;
  if (base.empty()) {
    char buf[260] = {};
    GetModuleFileNameA(nullptr, buf, sizeof buf);
    base = buf;
  }
  const std::size_t slash = base.rfind('/');
  const std::string exe = slash == std::string::npos ? std::string() : base.substr(0, slash) + "/WebProcess";
  // The window's cross-process value: the stand-in's handles alone repeat between processes.
  const std::string host = "--host=" + std::to_string(crossProcessHandle());
  const pid_t pid = exe.empty() ? -1 : qev::webprocess::spawnProgram({exe, host});
  if (pid > 0) {
    if (m_processId > 0) m_earlierProcesses.push_back(m_processId);
    m_processId = pid;
    allowPeerProcess(pid);
  }
  ORVO_H5_LOG(3, this, m_name, "startWebProcess, result:" << (pid > 0 ? 1 : 0) << ",cmd:" << exe << " " << host);
  return pid > 0;
}

bool IPCHostWindow::closeWebProcess() {
  ORVO_H5_LOG(3, this, m_name, "closeWebProcess, begine");
  send(encodeCloseWebProcess());
  // What is still queued was for the pages this closes, or is the close itself: a process started
  // later would quit at once on it. Requests queued after the close are kept for that process.
  m_pendingMessages.clear();
  m_pageHandles.clear();
  m_pageCallbacks.clear();
  if (m_processId > 0) {
    m_earlierProcesses.push_back(m_processId);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    for (pid_t pid : m_earlierProcesses) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!qev::webprocess::waitForExit(pid, std::max<int>(0, static_cast<int>(left.count())))) {
        ORVO_H5_LOG(2, this, m_name, "closeWebProcess, still running after " << kCloseWaitMs << " ms, ended");
        qev::webprocess::killAndReap(pid);
      }
    }
    m_earlierProcesses.clear();
    allowPeerProcess(0);
    dropPeer();
    m_peerWindow = nullptr;
    m_hostHandleInPeer = 0;
    m_processId = 0;
  }
  ORVO_H5_LOG(3, this, m_name, "closeWebProcess, end");
  return true;
}

void IPCHostWindow::openWebPage(const std::string& id, const std::string& url, std::uint64_t container,
                                IWebPageCallback* callback) {
  const std::string clean = cleanWebClientUrl(url);
  if (!fitsWebProcessField(id, kWebProcessIdField) || !fitsWebProcessField(clean, kWebProcessUrlField)) {
    ORVO_H5_LOG(2, this, m_name, "openWebPage, id size:" << id.size() << ",url size:" << clean.size());
    return;
  }
  ORVO_H5_LOG(3, this, m_name, "openWebPage, id:" << id << ",url:" << quira::urlForLog(clean));
  // Registered first: WebProcess may report the page's address while this send still waits.
  if (callback != nullptr) m_pageCallbacks.emplace(id, callback);
  send(encodeOpenWebPage(id, clean, container));
}

#define ORVO_ID_REQUEST(op, trace, bytes)                                        \
  if (!fitsWebProcessField(id, kWebProcessIdField)) {                            \
    ORVO_H5_LOG(2, this, m_name, op ", id size:" << id.size());                  \
    return;                                                                      \
  }                                                                              \
  ORVO_H5_LOG(3, this, m_name, op ", id:" << id << trace);                      \
  send(bytes)

void IPCHostWindow::closeWebPage(const std::string& id) {
  ORVO_ID_REQUEST("closeWebPage", "", encodeIdRequest(kMsgCloseWebPage, id));
  m_pageHandles.erase(id);
  m_pageCallbacks.erase(id);
}

void IPCHostWindow::showWebPage(const std::string& id) { ORVO_ID_REQUEST("showWebPage", "", encodeIdRequest(kMsgShowWebPage, id)); }

void IPCHostWindow::hideWebPage(const std::string& id) { ORVO_ID_REQUEST("hideWebPage", "", encodeIdRequest(kMsgHideWebPage, id)); }

void IPCHostWindow::resizeWebPage(const std::string& id, std::int32_t width, std::int32_t height) {
  ORVO_ID_REQUEST("resizeWebPage", ",width:" << width << ",height:" << height,
                  encodeSizeRequest(kMsgResizeWebPage, id, width, height));
}

void IPCHostWindow::setContentSize(const std::string& id, std::int32_t width, std::int32_t height) {
  ORVO_ID_REQUEST("setContentSize", ",width:" << width << ",height:" << height,
                  encodeSizeRequest(kMsgSetContentSize, id, width, height));
}

void IPCHostWindow::scaleWebPage(const std::string& id, float scale, float x, float y) {
  ORVO_ID_REQUEST("scaleWebPage", ",scale:" << scale << ",x:" << x << ",y:" << y, encodeScaleWebPage(id, scale, x, y));
}

void IPCHostWindow::snapshotWebPage(const std::string& id, const std::string& path, bool viewArea, std::int32_t contentW,
                                    std::int32_t contentH) {
  // The path has a field of its own: one that does not fit is refused like an id.
  if (!fitsWebProcessField(id, kWebProcessIdField) || !fitsWebProcessField(path, kWebProcessPathField)) {
    ORVO_H5_LOG(2, this, m_name, "snapshotWebPage, id size:" << id.size() << ",path size:" << path.size());
    return;
  }
  ORVO_H5_LOG(3, this, m_name,
              "snapshotWebPage, id:" << id << ",path:" << path << ",viewArea:" << (viewArea ? 1 : 0)
                                     << ",contentW:" << contentW << ",contentH" << contentH);
  send(encodeSnapshotWebPage(id, path, viewArea, contentW, contentH));
}

void IPCHostWindow::evaluateWebPageJavaScript(const std::string& id, const std::string& script) {
  if (!fitsWebProcessField(id, kWebProcessIdField) || !fitsWebProcessField(script, kWebProcessScriptField)) {
    ORVO_H5_LOG(2, this, m_name, "evaluateWebPageJavaScript, id size:" << id.size() << ",javascript size:" << script.size());
    return;
  }
  ORVO_H5_LOG(3, this, m_name, "evaluateWebPageJavaScript, id:" << id << ",javascript:" << script);
  send(encodeEvaluateJavaScript(id, script));
}

void IPCHostWindow::setFactoryCallback(IWebPageFactoryCallback* callback) {
  ORVO_H5_LOG(3, this, m_name,
              "setFactoryCallback, m_factoryCallback:" << static_cast<const void*>(m_factoryCallback)
                                                       << ",callback:" << static_cast<const void*>(callback));
  m_factoryCallback = callback;
}

std::uint64_t IPCHostWindow::findPageHandle(const std::string& id) const {
  const auto it = m_pageHandles.find(id);
  return it == m_pageHandles.end() ? 0 : it->second;
}

void IPCHostWindow::send(const std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) sendPeerMessage(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

void IPCHostWindow::sendPeerMessage(const void* message, std::int32_t size) {
  if (message == nullptr || size < static_cast<std::int32_t>(sizeof(std::int32_t))) return;
  if (m_peerWindow != nullptr) {
    std::int32_t type = 0;
    std::memcpy(&type, message, sizeof type);
    COPYDATASTRUCT cds{};
    cds.dwData = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(type));
    cds.cbData = static_cast<DWORD>(size);
    cds.lpData = const_cast<void*>(message);
    if (!sendCopyData(m_peerWindow, cds)) ORVO_H5_LOG(2, this, m_name, "sendPeerMessage, not delivered, type:" << type);
    return;
  }
  ORVO_H5_LOG(2, this, m_name, "sendPeerMessage, m_peerWindow is nullptr");
  m_pendingMessages.push_back(std::make_shared<MessageData>(message, size));
}

void IPCHostWindow::onPeerClosed(HWND peer) {
  if (peer == nullptr || peer != m_peerWindow) return;
  ORVO_H5_LOG(2, this, m_name, "onPeerClosed, WebProcess gone, pending requests fail");
  m_peerWindow = nullptr;
  m_hostHandleInPeer = 0;
}

void IPCHostWindow::onCopyData(HWND sender, const void* data, DWORD size) {
  WebProcessReply reply;
  const WebProcessReplyStatus status = decodeWebProcessReply(data, size, &reply);
  if (status == WebProcessReplyStatus::kMalformed) {
    std::int32_t type = -1;
    if (data != nullptr && size >= sizeof type) std::memcpy(&type, data, sizeof type);
    ORVO_H5_LOG(2, this, m_name,
                "onCopyData, dropped type:" << type << ",size:" << size << "," << webProcessReplyFault(data, size));
    return;
  }
  if (status == WebProcessReplyStatus::kIgnored) return;
  switch (reply.type) {
    case kMsgPeerWindow: {
      m_peerWindow = sender;
      if (m_peerWindow != nullptr) {
        std::deque<std::shared_ptr<MessageData>> queued;
        queued.swap(m_pendingMessages);
        for (const auto& m : queued) sendPeerMessage(m->data.get(), m->size);
      }
      // No process handle passes between Linux processes: the host's pid stands in for it.
      if (m_processId > 0 && m_peerWindow != nullptr) {
        m_hostHandleInPeer = static_cast<std::uint64_t>(getpid());
        send(encodeHostProcess(m_hostHandleInPeer));
      }
      if (m_factoryCallback != nullptr) m_factoryCallback->onStartup();
      break;
    }
    case kMsgLog:
      ORVO_H5_LOG(3, this, m_name, reply.text);
      break;
    case kMsgUrlCallback: {
      ORVO_H5_LOG(5, this, m_name, "handleUrlCallbackMessage, id:" << reply.id << ",url:" << quira::urlForLog(reply.text));
      const auto it = m_pageCallbacks.find(reply.id);
      if (it != m_pageCallbacks.end()) it->second->urlChangeCallback(reply.text);
      break;
    }
    case kMsgOpenCallback:
      ORVO_H5_LOG(5, this, m_name, "handleOpenCallbackMessage, id:" << reply.id << ",handle:" << reply.handle);
      m_pageHandles.emplace(reply.id, reply.handle);
      break;
    case kMsgSnapshotCallback: {
      ORVO_H5_LOG(5, this, m_name, "handleSnapshotCallbackMessage, id:" << reply.id << ",path:" << reply.text);
      const auto it = m_pageCallbacks.find(reply.id);
      if (it != m_pageCallbacks.end()) it->second->snapshotCallback(reply.text);
      break;
    }
    default:
      break;
  }
}

}  // namespace Orvo
