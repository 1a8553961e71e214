// The two small notice lists a member (never the host) sees at the lower right of the video area:
// votes just started and vote results just published. Each notice is a line of text with a button
// that hands the vote's data to the main window (UI message 132199, resp. 132200, at once) and
// removes the notice. At most five show at once; more wait first in, first out. A notice lives
// five seconds after its last arrival (counted in whole seconds of the steady tick count, so a
// change of the wall clock expires nothing); a repeat moves it to the bottom.
//
// The vote text is the key of a notice and is never displayed.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevmain/main_children.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>

// One notice: "lbl_text" and "btn_detail" (whose tag is the item), painted with rounded left
// corners ("border_round" = "cx,cy").
class VoteNoticeItem : public DuiLib::CListContainerElementUI {
 public:
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  // Looks up the two children and sets their texts.
  void InitItem(int textId, int buttonId);
  void SetKey(const std::string& key) { m_strKey = key; }
  const std::string& GetKey() const { return m_strKey; }
  SIZE GetRound() const { return m_szRound; }
  DuiLib::CLabelUI* GetTextLabel() const { return m_pLblText; }
  DuiLib::CButtonUI* GetDetailButton() const { return m_pBtnDetail; }

 private:
  DuiLib::CLabelUI* m_pLblText = nullptr;
  DuiLib::CButtonUI* m_pBtnDetail = nullptr;
  std::string m_strKey;
  SIZE m_szRound{0, 0};
};

class LaunchVoteItem : public VoteNoticeItem {
 public:
  LPCTSTR GetClass() const override { return L"LaunchVoteItem"; }
};

class PublishVoteItem : public VoteNoticeItem {
 public:
  LPCTSTR GetClass() const override { return L"PublishVoteItem"; }
};

// What sets the two lists apart.
struct VoteListKind {
  const wchar_t* itemTag;
  const wchar_t* itemLayout;
  int textId;
  int buttonId;
  int detailMsg;
};

class qevVoteNoticeList : public qevBaseWndImpl, public qev::mainui::qevVoteListApi {
 public:
  static constexpr UINT_PTR kExpiryTimer = 10000;
  static constexpr int kPoolSize = 5;
  static constexpr uint64_t kLifeSeconds = 5;

  // videoRegion: the main window's video region in screen coordinates.
  qevVoteNoticeList(const VoteListKind& kind, std::function<RECT()> videoRegion);
  ~qevVoteNoticeList() override;

  // qevVoteListApi
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }
  void UpdatePosition() override;
  void AddEntry(const std::string& voteJson) override;

  void RemoveEntry(const std::string& text);
  // Expiry as timer 10000 runs it.
  void ExpireEntries();

  DuiLib::CListUI* GetList() const { return m_pList; }
  // Keys shown, top to bottom, and waiting, oldest first.
  std::vector<std::string> ShownKeys() const;
  std::vector<std::string> WaitingKeys() const { return {m_listPending.begin(), m_listPending.end()}; }
  size_t FreeItems() const { return m_setFreeItems.size(); }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/speaker_man_list.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  static uint64_t NowSeconds();
  void FitListHeight();
  void Show(VoteNoticeItem* item, const std::string& text);

  VoteListKind m_kind;
  std::function<RECT()> m_videoRegion;
  DuiLib::CListUI* m_pList = nullptr;
  std::set<VoteNoticeItem*> m_setFreeItems;
  std::map<std::string, uint64_t> m_mapAddTime;
  std::map<std::string, VoteNoticeItem*> m_mapShown;
  std::list<std::string> m_listPending;
};

class qevLaunchVoteList : public qevVoteNoticeList {
 public:
  static const VoteListKind kKind;
  explicit qevLaunchVoteList(std::function<RECT()> videoRegion) : qevVoteNoticeList(kKind, std::move(videoRegion)) {}
};

class qevPublishVoteList : public qevVoteNoticeList {
 public:
  static const VoteListKind kKind;
  explicit qevPublishVoteList(std::function<RECT()> videoRegion) : qevVoteNoticeList(kKind, std::move(videoRegion)) {}
};
