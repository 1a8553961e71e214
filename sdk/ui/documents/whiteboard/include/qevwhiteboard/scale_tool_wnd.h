// The zoom overlay over a whiteboard: a transparent window on the whiteboard's rectangle with the
// zoom factor in percent, a slider menu to change it and, for a member watching somebody else's
// whiteboard, a name plate of the sharer.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/view_frame.h>

#include <cstdint>
#include <string>

class qevVideoShadeItem;

class qevWhiteBoardScaleToolWnd : public CBaseShader {
 public:
  explicit qevWhiteBoardScaleToolWnd(HWND owner);
  ~qevWhiteBoardScaleToolWnd() override;

  // Onto the owner window's screen rectangle.
  void FollowOwner();
  void UpdateScale(float factor);
  void UpdateUserName(uint64_t userId, const std::string& utf8Name);
  void UpdateUserAudio(uint64_t userId, bool audioOpen);
  DuiLib::CControlUI* GetItemRectByUserId(uint64_t userId);

  DuiLib::CControlUI* FindItemUnderCursor(uint64_t userId) override { return GetItemRectByUserId(userId); }
  HWND GetHWND() override { return m_hWnd; }
  qevVideoShadeItem* GetNamePlate() const { return m_plate; }
  bool IsSliderChangePending() const { return m_sliderChange; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevWhiteBoardScaleToolWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/white_tools_scale_wnd.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  HWND m_owner;
  qevVideoShadeItem* m_plate = nullptr;
  DuiLib::CSliderUI* m_slider = nullptr;
  DuiLib::CControlUI* m_scaleButton = nullptr;
  DuiLib::CControlUI* m_scaleLabel = nullptr;
  DuiLib::CControlUI* m_menu = nullptr;
  bool m_sliderChange = false;
};
