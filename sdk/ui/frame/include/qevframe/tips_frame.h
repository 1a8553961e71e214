// Request and host-role pop-ups: the tips frame (asked to open the microphone or camera, hand
// the host role over, the host role came to me) and the "may not open the microphone" dialog.
//
// Threading: UI thread only.
#pragma once

#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <string>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

namespace qev::frame {
// The kit's three shared shadow styles of the main window's kit set-up.
void AddSharedShadowStyles(DuiLib::CPaintManagerUI& pm);
// Longest formatted name text of the request pop-ups, in characters.
constexpr size_t kMaxNameText = 255;
}  // namespace qev::frame

class qevMeetingTipsFrame : public qevShadeTransWnd, public qevUICallBack {
 public:
  static constexpr UINT_PTR kRequestTimer = 10000;
  static constexpr UINT kRequestMs = 60000;

  // Kinds: 0 open the microphone, 1 open the camera, 17 (no content), 20 hand the host role to
  // `userId`, 27 the host role came to the local user from `userId`.
  qevMeetingTipsFrame(uint64_t userId, int left, int top, int right, int bottom, int kind, IQevMainWindow* owner);
  ~qevMeetingTipsFrame() override;
  void OnMsg(int id, void* payload, intptr_t value) override;
  int GetKind() const { return m_kind; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/window_tips_newframe.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void CloseSelf();
  void Place(int width, int height, bool sized);
  void GrowAndRecentre(int by);
  DuiLib::CLabelUI* Label(const wchar_t* name);

  uint64_t m_userId;
  RECT m_ref;
  int m_kind;
  IQevMainWindow* m_owner;
};

class qevNoPermitOpenMic : public qevShadeTransWnd, public qevUICallBack {
 public:
  explicit qevNoPermitOpenMic(IQevMainWindow* owner) : m_owner(owner) {}
  ~qevNoPermitOpenMic() override;
  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/permit_openMic_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  IQevMainWindow* m_owner;
  SIZE m_size{0, 0};
};
