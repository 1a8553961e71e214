// The "speaking now" tip at the top right of the video region: names the member who speaks (text
// 20116 with the name) or nobody (367), follows 132136, and can be dragged with the left button.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevmain/main_children.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <memory>

#include "qevtiles/tiles_host.h"

// Rounded dark body with a faint rim; the colours are its own, not the layout's.
class CSpeakerTipsLayout : public DuiLib::CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return L"SpeakerTipsLayout"; }
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
};

class qevSpeakerTips : public qevBaseWndImpl, public qevUICallBack, public qev::mainui::qevSpeakerTipsApi {
 public:
  explicit qevSpeakerTips(std::shared_ptr<qevTilesHost> main);
  ~qevSpeakerTips() override;

  // qevSpeakerTipsApi
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }
  void UpdatePosition() override;
  uint64_t GetSpeakerUserId() override { return m_nSpeakerUserId; }
  void SetSpeaker(uint64_t userId) override;

  void OnMsg(int id, void* payload, intptr_t value) override;
  DuiLib::CLabelUI* GetSpeakerLabel() const { return m_pSpeakerLabel; }
  bool IsDragging() const { return m_bDragging; }

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/speaker_tips.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  DuiLib::CLabelUI* m_pSpeakerLabel = nullptr;
  std::shared_ptr<qevTilesHost> m_pMainWnd;
  uint64_t m_nSpeakerUserId = 0;
  POINT m_ptLastCursor{0, 0};
  bool m_bDragging = false;
};
