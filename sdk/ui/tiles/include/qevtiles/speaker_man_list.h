// The host's list of raised hands at the bottom right of the video region: at most five rows,
// newest at the bottom, further raises waiting in a queue; a row goes when the hand is lowered or
// 4 to 6 seconds after the member's last raise (timer 10000, whole seconds of the project's steady
// clock). Any click opens the member panel's raised-hands list.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevmain/main_children.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "qevtiles/tiles_host.h"

// One row: the sentence naming the member (shortened to fit) and the allow button. Only the left
// corners are round.
class SpeakerManItem : public DuiLib::CListContainerElementUI {
 public:
  LPCTSTR GetClass() const override { return L"SpeakerManItem"; }
  void BindControls();
  void SetUserName(const std::wstring& name);
  void SetUserId(uint64_t userId) { m_userId = userId; }
  uint64_t GetUserId() const { return m_userId; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  DuiLib::CLabelUI* GetNameLabel() const { return m_pNameLabel; }
  DuiLib::CButtonUI* GetAllowButton() const { return m_pAllowBtn; }
  SIZE GetBorderRoundSize() const { return m_szBorderRound; }

 private:
  DuiLib::CLabelUI* m_pNameLabel = nullptr;
  DuiLib::CButtonUI* m_pAllowBtn = nullptr;
  uint64_t m_userId = 0;
  SIZE m_szBorderRound{0, 0};
};

class qevSpeakerManList : public qevBaseWndImpl, public qev::mainui::qevSpeakerManListApi {
 public:
  static constexpr UINT_PTR kExpiryTimer = 10000;
  static constexpr int kRows = 5;

  explicit qevSpeakerManList(std::shared_ptr<qevTilesHost> main);
  ~qevSpeakerManList() override;

  // qevSpeakerManListApi
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }
  void UpdatePosition() override;
  void SetRaisedHand(uint64_t userId, bool raised) override {
    if (raised) AddHandUpUser(userId);
    else RemoveHandUpUser(userId);
  }

  void AddHandUpUser(uint64_t userId);
  void RemoveHandUpUser(uint64_t userId);
  void CheckHandUpTimeout();

  // Owners and tests.
  DuiLib::CListUI* GetList() const { return m_pProposerList; }
  const std::list<uint64_t>& WaitingUsers() const { return m_lstWaitingUsers; }
  size_t FreeRows() const { return m_lstFreeRows.size(); }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/speaker_man_list.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  void ShowInFreeRow(uint64_t userId);
  void UpdateListHeight();
  void ShowRowUser(SpeakerManItem* row, uint64_t userId);
  static int64_t NowSeconds();

  std::shared_ptr<qevTilesHost> m_pMainWnd;
  DuiLib::CListUI* m_pProposerList = nullptr;
  std::set<SpeakerManItem*> m_lstFreeRows;
  std::map<uint64_t, int64_t> m_mapHandUpTime;
  std::map<uint64_t, SpeakerManItem*> m_mapUserItems;
  std::list<uint64_t> m_lstWaitingUsers;
};
