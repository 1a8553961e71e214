// A message-only window of class "OrvoIPC" that hands every WM_COPYDATA to `onCopyData`.
//
// WM_COPYDATA from another process reaches it through the cross-process link of
// platform/webprocess: the window listens on a socket named from its handle, and its own thread
// takes connections and messages as window messages (WSAAsyncSelect), so handlers run inside the
// window procedure as on Windows. Only the process named by `allowPeerProcess` may connect.
//
// Threading: the window belongs to the constructing thread; every call runs on that thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "win32/user.h"

namespace Orvo {

class IPCMessageWindow {
public:
  explicit IPCMessageWindow(const std::wstring& windowName);
  virtual ~IPCMessageWindow();
  IPCMessageWindow(const IPCMessageWindow&) = delete;
  IPCMessageWindow& operator=(const IPCMessageWindow&) = delete;

  virtual void onCopyData(HWND sender, const void* data, DWORD size) = 0;
  virtual void onQuitMessage() {}
  void postQuitMessage();

  // The window's value for other processes (WebProcess's command line, the sender of our messages).
  std::uint64_t crossProcessHandle() const;

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
  // The one process whose connections are taken (0: none); a connection of another one is closed.
  void allowPeerProcess(pid_t pid);
  // WM_COPYDATA to a window of the connected peer; false when it was not handled (no such peer,
  // the peer went away, or it did not answer within 10 s).
  bool sendCopyData(HWND peer, const COPYDATASTRUCT& cds);
  // The peer's connection closed (it ended or crashed) or stopped answering.
  virtual void onPeerClosed(HWND /*peer*/) {}
  void dropPeer();

  HWND m_hwnd = nullptr;
  std::wstring m_windowName;

private:
  void onAccept();
  void onPeerEvent(LPARAM lParam);
  void peerBroke();
  std::int64_t deliver(std::uint64_t sender, std::int64_t dwData, const void* data, std::size_t size);

  const std::string m_baseName = "IPCMessageWindow";
  int m_listen = -1;
  int m_peer = -1;
  HWND m_peerSender = nullptr;
  bool m_peerBroken = false;
  int m_depth = 0;
  pid_t m_allowedPid = 0;
};

}  // namespace Orvo
