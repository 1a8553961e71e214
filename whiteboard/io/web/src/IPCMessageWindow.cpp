#include "Orvo/IPCMessageWindow.h"

#include <unistd.h>

#include "Orvo/H5LogHook.h"
#include "webprocess/copydata_link.h"
#include "win32/process.h"
#include "win32/winsock.h"

namespace Orvo {
namespace {

constexpr UINT kQuitMessage = WM_USER + 100;
constexpr UINT kAcceptMessage = WM_USER + 101;
constexpr UINT kPeerMessage = WM_USER + 102;
// A peer that does not answer one message within this long counts as hung.
constexpr int kSendTimeoutMs = 10000;

}  // namespace

IPCMessageWindow::IPCMessageWindow(const std::wstring& windowName) : m_windowName(windowName) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpfnWndProc = &IPCMessageWindow::windowProc;
  wc.lpszClassName = L"OrvoIPC";
  RegisterClassExW(&wc);  // fails harmlessly when the class exists
  m_hwnd = CreateWindowExW(0, L"OrvoIPC", windowName.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (m_hwnd != nullptr) {
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_listen = qev::webprocess::listenAs(crossProcessHandle());
    if (m_listen < 0 || WSAAsyncSelect(m_listen, m_hwnd, kAcceptMessage, FD_ACCEPT) != 0) {
      ORVO_H5_LOG(2, this, m_baseName, "IPCMessageWindow, no listener for other processes");
    }
  }
  ORVO_H5_LOG(3, this, m_baseName, "IPCMessageWindow");
}

IPCMessageWindow::~IPCMessageWindow() {
  ORVO_H5_LOG(3, this, m_baseName, "~IPCMessageWindow");
  dropPeer();
  if (m_listen >= 0) closesocket(m_listen);
  if (m_hwnd != nullptr && IsWindow(m_hwnd)) {
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hwnd);
  }
}

std::uint64_t IPCMessageWindow::crossProcessHandle() const {
  return m_hwnd == nullptr ? 0 : qev::webprocess::crossProcessWindow(reinterpret_cast<std::uint64_t>(m_hwnd));
}

void IPCMessageWindow::postQuitMessage() {
  ORVO_H5_LOG(3, this, m_baseName, "postQuitMessage");
  PostMessageW(m_hwnd, kQuitMessage, 0, 0);
}

LRESULT CALLBACK IPCMessageWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<IPCMessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (self != nullptr && cds != nullptr) self->onCopyData(reinterpret_cast<HWND>(wParam), cds->lpData, cds->cbData);
  } else if (msg == kQuitMessage) {
    if (self != nullptr) self->onQuitMessage();
  } else if (msg == kAcceptMessage) {
    if (self != nullptr) self->onAccept();
    return 0;
  } else if (msg == kPeerMessage) {
    if (self != nullptr && static_cast<int>(wParam) == self->m_peer) self->onPeerEvent(lParam);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void IPCMessageWindow::allowPeerProcess(pid_t pid) { m_allowedPid = pid; }

void IPCMessageWindow::onAccept() {
  for (;;) {
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const pid_t pid = qev::webprocess::peerProcess(fd);
    if (m_allowedPid <= 0 || pid != m_allowedPid) {
      ORVO_H5_LOG(2, this, m_baseName, "onAccept, refused process:" << pid << ",expected:" << m_allowedPid);
      close(fd);
      continue;
    }
    dropPeer();
    m_peer = fd;
    m_peerBroken = false;
    WSAAsyncSelect(m_peer, m_hwnd, kPeerMessage, FD_READ | FD_CLOSE);
    // Frames may already wait: WSAAsyncSelect announces only what arrives from now on.
    PostMessageW(m_hwnd, kPeerMessage, static_cast<WPARAM>(m_peer), WSAMAKESELECTREPLY(FD_READ, 0));
  }
}

std::int64_t IPCMessageWindow::deliver(std::uint64_t sender, std::int64_t dwData, const void* data, std::size_t size) {
  if (m_peerSender == nullptr) m_peerSender = reinterpret_cast<HWND>(sender);
  COPYDATASTRUCT cds{};
  cds.dwData = static_cast<ULONG_PTR>(dwData);
  cds.cbData = static_cast<DWORD>(size);
  cds.lpData = const_cast<void*>(data);
  ++m_depth;
  const LRESULT r = SendMessageW(m_hwnd, WM_COPYDATA, static_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&cds));
  --m_depth;
  return r;
}

void IPCMessageWindow::onPeerEvent(LPARAM lParam) {
  if (m_peer < 0) return;
  bool open = !m_peerBroken;
  if (open) {
    open = qev::webprocess::serveWaiting(m_peer, [this](const qev::webprocess::CopyDataFrame& f) {
      return deliver(f.sender, f.dwData, f.data.data(), f.data.size());
    });
    if (WSAGETSELECTEVENT(lParam) == FD_CLOSE) open = false;
  }
  if (!open || m_peerBroken) {
    if (!m_peerBroken) peerBroke();
    if (m_depth == 0) dropPeer();
  }
}

void IPCMessageWindow::peerBroke() {
  m_peerBroken = true;
  const HWND peer = m_peerSender;
  onPeerClosed(peer);
}

bool IPCMessageWindow::sendCopyData(HWND peer, const COPYDATASTRUCT& cds) {
  if (m_peer < 0 || m_peerBroken || peer == nullptr || peer != m_peerSender) return false;
  const auto result = qev::webprocess::sendAndServe(
      m_peer, crossProcessHandle(), static_cast<std::int64_t>(cds.dwData), cds.lpData, cds.cbData,
      [this](const qev::webprocess::CopyDataFrame& f) { return deliver(f.sender, f.dwData, f.data.data(), f.data.size()); },
      kSendTimeoutMs);
  if (result == qev::webprocess::SendResult::kAcked) return true;
  if (!m_peerBroken) {
    ORVO_H5_LOG(2, this, m_baseName,
                "sendCopyData, peer " << (result == qev::webprocess::SendResult::kTimedOut ? "not answering" : "gone"));
    peerBroke();
  }
  if (m_depth == 0) dropPeer();
  return false;
}

void IPCMessageWindow::dropPeer() {
  if (m_peer >= 0) closesocket(m_peer);
  m_peer = -1;
  m_peerSender = nullptr;
  m_peerBroken = false;
}

}  // namespace Orvo
