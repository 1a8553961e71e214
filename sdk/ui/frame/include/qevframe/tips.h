// Tips and bubbles: the owner-drawn tooltip and notice tip, the host notice widget and the
// one-line bubble above a toolbar button.
//
// Threading: UI thread only.
#pragma once

#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <string>

#include "qevframe/base_wnd.h"

struct CustomizeTooltipInfo {
  std::wstring text;
  int32_t paddingLeft = 20, paddingTop = 11, paddingRight = 20, paddingBottom = 10;
  int32_t fontSize = 13;   // scaled when applied
  int32_t fontIndex = -1;  // -1: the default font
  int32_t textColor = -1;  // ARGB; -1: the kit's default
  int32_t maxWidth = 500;  // scaled when applied
  uint32_t bkColor1 = 0xFF000000, bkColor2 = 0xFF000000, bkColor3 = 0xFF000000;
  int32_t borderSize = 0;  // scaled when applied
  int32_t round = 4;       // not scaled
  bool show = false;

  // Text and every numeric field (not the show flag).
  bool SameDescription(const CustomizeTooltipInfo& o) const;
};

struct CustomizeNoticeTipInfo {
  std::wstring text;
  int32_t paddingLeft = 0, paddingTop = 0, paddingRight = 0, paddingBottom = 6;
  int32_t fontSize = 12;
  int32_t fontIndex = -1;
  int32_t textColor = -1;
  int32_t maxWidth = 500;
  uint32_t color = 0xFF000000;  // compared, not applied
  bool show = false;

  bool SameDescription(const CustomizeNoticeTipInfo& o) const;
};

namespace qev::frame {
// The family's window shadow: "./skin/images/shadow1.png", darkness 255, corners 10, size 10.
void ApplyWindowShadow(DuiLib::CPaintManagerUI& pm);
// A font of the manager like `fontIndex` (-1: the default) with the given pixel size.
int FontOfSize(DuiLib::CPaintManagerUI& pm, int fontIndex, int size);
}  // namespace qev::frame

class qevCustomizeTooltip : public qevBaseWndImpl, public qevUICallBack {
 public:
  qevCustomizeTooltip() = default;
  void ShowTooltip(CustomizeTooltipInfo info);
  bool IsShowing() const { return m_showing; }
  void OnMsg(int, void*, intptr_t) override {}
  const CustomizeTooltipInfo& Current() const { return m_info; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/customize_tips.xml"; }
  void InitWindow() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  CustomizeTooltipInfo m_info;
  bool m_hasInfo = false;
  bool m_showing = false;
  DuiLib::CLabelUI* m_label = nullptr;
  DuiLib::CContainerUI* m_layout = nullptr;
};

class qevCustomizeNoticeTip : public qevBaseWndImpl, public qevUICallBack {
 public:
  qevCustomizeNoticeTip() = default;
  void ShowNoticeTip(CustomizeNoticeTipInfo info);
  void OnMsg(int, void*, intptr_t) override {}

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/customize_notice_tips.xml"; }
  void InitWindow() override;

 private:
  CustomizeNoticeTipInfo m_info;
  bool m_hasInfo = false;
  DuiLib::CLabelUI* m_label = nullptr;
  DuiLib::CControlUI* m_triangle = nullptr;
};

class qevTipsWidget : public qevShadeTransWnd {
 public:
  explicit qevTipsWidget(HWND owner) : m_owner(owner) {}
  void SetTipTexts(const std::wstring& brief, const std::wstring& tip, const std::wstring& height, bool tipVisible);
  // SW_SHOW (5) shows the window, anything else hides it; the command is kept for UpdatePosition.
  void SetShowCommand(int command);
  void UpdatePosition();
  // The main window's use on a failed recording operation: for the host only, 5100 (any
  // operation) and 5101/5102 with "start" fill the widget and show it. False when nothing is shown.
  bool ShowRecordFailure(int code, const std::string& operation, bool isHost);

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_tips_widget.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  HWND m_owner = nullptr;
  int m_showCommand = 0x80;
  SIZE m_size{0, 0};
};

class qevBubbleWindow : public qevBaseWndImpl {
 public:
  qevBubbleWindow(HWND anchor, int x, int y) : m_anchor(anchor), m_x(x), m_y(y) {}
  void MoveToAnchor(int x, int y);

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/window_bubble.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI&) override {}

 private:
  HWND m_anchor = nullptr;
  int m_x = 0, m_y = 0;
  DuiLib::CLabelUI* m_label = nullptr;
};
