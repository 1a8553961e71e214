// The meeting countdown's windows: the four floating countdowns (host and participant, below and
// from one hour), the host's extend menu, the settings window, the finish confirmation and the
// end-of-meeting tips. The main window owns them, decides when each appears and keeps the
// remaining seconds the floating windows count down.
//
// Threading: UI thread only.
#pragma once

#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <string>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

// Who a new countdown is for: "all" or "host". The settings window writes it; the extend menu and
// the main window read it.
extern std::string g_countdownScope;

namespace qev::frame {
// "%d" with a leading "0" below 10.
std::wstring TwoDigits(uint64_t v);
// Bounds of a share for the countdown windows and the recording tip: whiteboard (3) the work area
// of the whiteboard window's monitor, or of the main window's monitor when none answers 132269;
// a window share (kinds 1 and 2) the work area of the monitor nearest the shared window, or of the
// share toolbar's monitor where the caller asks for it; any other kind the work area of the monitor
// the share source names.
RECT ShareBounds(const ShareSourceInfo& share, IQevMainWindow* owner, bool kind1ToToolbar, bool kind2ToToolbar);
}  // namespace qev::frame

// What the four floating windows share: the counter, placement by share state and dragging.
class qevCountdownFloatBase : public qevBaseWndImpl, public qevUICallBack {
 public:
  static constexpr UINT_PTR kTickTimer = 10001;

  ~qevCountdownFloatBase() override;
  // Stores the counter and shows it; the tick runs while the value is not 0.
  void StartCountdown(uint64_t* remaining);
  void SetCountdownTime(uint64_t* remaining) { StartCountdown(remaining); }
  void RefreshCountdown(uint64_t* remaining);
  void StopCountdown();
  void UpdatePosition();
  void GetOffsets(int& x, int& y) const {
    x = m_offsetX;
    y = m_offsetY;
  }
  void SetOffsets(int x, int y);
  // Cleared when the window closed itself; the main window then treats it as closed.
  bool IsOpenMarked() const { return m_open; }
  // Closed by the main window (clean notification): as its own close, the open mark cleared.
  void CloseByOwner() { CloseSelf(); }
  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  qevCountdownFloatBase(bool selfShare, ShareSourceInfo share, IQevMainWindow* owner, const char* name);
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

  virtual void UpdateTimeDisplay() = 0;
  // Host windows place a kind-2 share on the share toolbar's monitor.
  virtual bool Kind2ToToolbar() const { return false; }
  void PlaceWindow();
  RECT OwnerRect() const;
  void CloseSelf();
  void Attr(const wchar_t* name, const wchar_t* attr, const wchar_t* value);
  void SetText(const wchar_t* name, int langId);
  void SetDigits(const wchar_t* name, uint64_t v);
  void Show(const wchar_t* name, bool on);
  uint64_t Value() const { return m_remaining ? *m_remaining : 0; }

  IQevMainWindow* m_owner;
  uint64_t* m_remaining = nullptr;
  bool m_dragging = false;
  POINT m_lastCursor{0, 0};
  int m_offsetX = 0, m_offsetY = 0;
  bool m_selfShare;
  ShareSourceInfo m_share;
  bool m_open = true;
  const char* m_name;
};

class qevCountdownExtendWnd;

// The host's countdown below one hour.
class qevCountdownFloatWnd : public qevCountdownFloatBase {
 public:
  qevCountdownFloatWnd(bool selfShare, ShareSourceInfo share, IQevMainWindow* owner);
  ~qevCountdownFloatWnd() override;
  void ApplyFinishedLook();
  qevCountdownExtendWnd* GetExtendMenu() const { return m_extendMenu; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/countdown_float_wnd.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void UpdateTimeDisplay() override;
  bool Kind2ToToolbar() const override { return true; }

 private:
  void ApplyNormalLook();
  void ApplyWarningLook();
  qevCountdownExtendWnd* m_extendMenu = nullptr;
};

// The host's countdown from one hour up.
class qevCountdownHourFloatWnd : public qevCountdownFloatBase {
 public:
  qevCountdownHourFloatWnd(bool selfShare, ShareSourceInfo share, IQevMainWindow* owner);
  ~qevCountdownHourFloatWnd() override;
  qevCountdownExtendWnd* GetExtendMenu() const { return m_extendMenu; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/countdown_hour_float_wnd.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void UpdateTimeDisplay() override;
  bool Kind2ToToolbar() const override { return true; }

 private:
  qevCountdownExtendWnd* m_extendMenu = nullptr;
};

// A participant's countdown below one hour: display only; closes 5 s after zero unless a new
// countdown notification (132291) arrived.
class qevPartCountdownFloatWnd : public qevCountdownFloatBase {
 public:
  static constexpr UINT_PTR kCloseTimer = 10002;
  explicit qevPartCountdownFloatWnd(IQevMainWindow* owner);
  void ApplyEndedLook();
  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/part_countdown_float_wnd.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void UpdateTimeDisplay() override;

 private:
  void Look(const wchar_t* digits, const wchar_t* bk, const wchar_t* colon);
  bool m_keepOpen = false;
};

// A participant's countdown from one hour up: display only.
class qevPartCountdownHourFloatWnd : public qevCountdownFloatBase {
 public:
  explicit qevPartCountdownHourFloatWnd(IQevMainWindow* owner);
  void ApplyEndedLook();

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/part_countdown_hour_float_wnd.xml"; }
  void InitWindow() override;
  void UpdateTimeDisplay() override;
};

// The extend menu: 1, 3, 5 or 10 minutes more.
class qevCountdownExtendWnd : public qevBaseWndImpl {
 public:
  qevCountdownExtendWnd(HWND owner, IQevMainWindow* main) : m_ownerHwnd(owner), m_main(main) {}

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/countdown_extend_menu.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  HWND m_ownerHwnd;
  [[maybe_unused]] IQevMainWindow* m_main;
};

// The countdown settings window: a preset or 1-1440 custom minutes, only-for-me, start.
class qevCountdownWidget : public qevShadeTransWnd, public qevUICallBack {
 public:
  explicit qevCountdownWidget(IQevMainWindow* main) : m_main(main) {}
  void UpdatePosition();
  void OnMsg(int, void*, intptr_t) override {}
  bool IsStartEnabled() const { return m_startEnabled; }
  // The edit's digits as a number of minutes; a value that does not fit an int is out of range.
  static int ParseMinutes(const std::wstring& text);

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/countdown_frame.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  void Attr(const wchar_t* name, const wchar_t* attr, const wchar_t* value);
  void SetStartEnabled(bool on);
  void ApplySelectedLook(const wchar_t* name);
  void ApplyUnselectedLook(const wchar_t* name);
  void Hide();

  IQevMainWindow* m_main;
  int m_presetMinutes = 0;
  int m_customMinutes = 0;
  std::wstring m_editText;
  bool m_startEnabled = false;
  int m_width = 0, m_height = 0;
};

// Confirmation to finish the countdown for everybody.
class qevFinishCountdownWidget : public qevShadeTransWnd {
 public:
  explicit qevFinishCountdownWidget(IQevMainWindow* main) : m_main(main) {}
  void UpdatePosition();

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_finish_countdown.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  IQevMainWindow* m_main;
  int m_width = 0, m_height = 0;
};

// The host's end-of-meeting reminder: minutes and seconds to the scheduled end.
class qevCountdownTips : public qevBaseWndImpl, public qevUICallBack {
 public:
  static constexpr UINT_PTR kTickTimer = 10001;
  qevCountdownTips(int left, int top, int right, int bottom) : m_anchor{left, top, right, bottom} {}
  ~qevCountdownTips() override;
  void SetHidden(bool hidden);
  void ResetAnchor();
  void SetAnchorRect(int left, int top, int right, int bottom);
  void OnMsg(int, void*, intptr_t) override {}
  void UpdateRemainingTime();

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/countdown_tips.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Place();
  RECT m_anchor;
  RECT m_desktop{0, 0, 0, 0};
  bool m_dragging = false;
  POINT m_lastCursor{0, 0};
};
