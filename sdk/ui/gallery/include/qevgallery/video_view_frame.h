// The meeting's main video surface: a child of the main meeting window over its video region that
// shows the members in one of four modes (0 speaker with a strip, 1 gallery pages, 2 one big view,
// 3 the customised layout), decides who is shown in which tile on which page at which profile,
// shows received shares and whiteboards, follows the host's layouts, and hands the overlay one
// rectangle per tile on every layout pass.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/view_frame.h>
#include <qevmain/main_children.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class qevParticipateVideoView;
class qevVideoShadeFrame;
class qevMeetingShareViewWidget;
class qevSecondScreenWnd;
class qevCustomizeView;
class qevTurnPageButtonWnd;
class qevHideSpeakerBtnWnd;
class qevWhiteBoardClientApi;
class qevMemberListInfo;
class qevMeetingMainWidget;

// What the frame asks of the main meeting window; answered by it (MakeGalleryHost), or by tests.
class qevGalleryHost {
 public:
  virtual ~qevGalleryHost() = default;
  virtual HWND GetMainHwnd() = 0;
  // Null while the member list is not ready.
  virtual std::shared_ptr<qevMemberListInfo> GetMemberListInfo() = 0;
  // The video region in the main window's client coordinates.
  virtual RECT GetVideoRegionRect() = 0;
  virtual void AdjustShareMainWindow() = 0;
  // Subscribes a member's share again, now into the main window.
  virtual void SubscribeUserShare(uint64_t userId, bool whiteboard) = 0;
  virtual void RefreshPipLstStyle() = 0;
  virtual void ResendActiveSpeakers() = 0;
  virtual std::string FormatUserIdAndName(uint64_t userId) = 0;
};

class qevVideoViewFrame : public qevBaseViewFrame, public qev::mainui::qevVideoViewFrameApi {
 public:
  enum { SpeakerMode = 0, GalleryMode = 1, PipMode = 2, AdvancedMode = 3 };
  static constexpr int kArrowTimerId = 10000;

  explicit qevVideoViewFrame(std::shared_ptr<qevGalleryHost> main);
  ~qevVideoViewFrame() override;

  // Child of the main window.
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }

  // Operations the main window calls.
  void SetShadeFrame(qev::mainui::qevVideoShadeFrameApi* shader) override;
  void SetShadeFrame(qevVideoShadeFrame* shade);
  HWND GetVideoHWND() override;
  RECT GetVideoViewRect() override { return m_rcVideo; }
  int GetCurrentVideoModel() override { return m_nViewMode; }
  void ExchangeVideoViewMode(int mode, bool relayout, bool leavePage, bool fromUi) override;
  void SetVideoRegion(int left, int top, int right, int bottom);
  void SetVideoRegion(const RECT& rc) override { SetVideoRegion(rc.left, rc.top, rc.right, rc.bottom); }
  void SetViewScale(int scale);
  void OnMainWindowMoved() override;
  void SetSplitNum(int n);
  void SetSpeakerViewVisible(bool visible);
  void SetDualDisplay(bool on);
  void SelectBigPicture(uint64_t userId) override;
  void PauseSubscribe(int force) override;
  void ResumeSubscribe(bool force) override;
  bool StartSelfVideoStream(uint64_t userId) override;
  void StopSelfVideoStream(uint64_t userId, int streamId) override;
  void OnPrepareExitMeeting() override;
  void ClearGallery() override;
  void TurnPage(int kind);
  void OnUnifiedLayoutChanged(const std::string& t1, const std::string& t2, const std::string& t3,
                              const std::string& t4, const std::string& t5, const std::string& t6,
                              const std::string& t7);
  void OnCancelUnifiedLayout();
  // The main window's names for some of the above.
  void ApplyShareViewOption(int option, const RECT&) override { SetViewScale(option); }
  void SetTilesPerPage(int count) override { SetSplitNum(count); }
  void ApplyUnifiedLayout(const std::vector<std::string>& texts) override;
  void SetDoubleScreen(bool enable) override { SetDualDisplay(enable); }
  void Relayout(bool) override { _LayoutCurrentPage(); }
  void OnCancelUnifiedLayout(int) override { OnCancelUnifiedLayout(); }

  // Member notifications (the view-frame slots).
  void UpdateActiveSpeakers(std::vector<uint64_t> speakers) override;
  void OnUserJoined(const MemberInfo& member) override;
  void UserLeave(uint64_t userId) override;
  void onUpdateMeetingHostFlag(uint64_t oldHost, uint64_t newHost) override;
  void UpdateUserVideoStates(uint64_t userId, bool bOpen) override;
  void UpdateUserAudioStates(uint64_t userId, bool open) override;
  void UpdateUserAudioLevels(const qevAudioLevelRecord* records, int count) override;
  void UpdateUserName(uint64_t userId, const std::string& name) override;
  void UpdateUserNetWorkQuality(const qevNetworkQualityRecord* records, int count) override;
  void SubscribeUserShare(uint64_t userId, int subscribe, bool isWhiteboard) override;
  void UpdateMainVideoUser(uint64_t userId) override { OnFocusLayoutChanged(userId); }
  void UpdateSpeakerViewUser(uint64_t userId) override { OnSpeakerLayoutChanged(userId); }
  void OnMemeberLists(const std::vector<MemberInfo>& members) override;
  void OnFocusLayoutChanged(uint64_t userId);
  void OnSpeakerLayoutChanged(uint64_t userId);

  void OnMsg(int id, void* payload, intptr_t value) override;

  // State, for the owner and tests.
  const std::vector<uint64_t>& Users() const { return m_userLst; }
  int CurrentPage() const { return m_nCurrentPage; }
  int SplitNum() const { return m_nSplitNum; }
  const std::map<uint64_t, qevParticipateVideoView*>& PageViews() const { return m_mapPageViews; }
  const std::vector<uint64_t>& PageOrder() const { return m_vecPageOrder; }
  const std::set<qevParticipateVideoView*>& SpareViews() const { return m_setSpareViews; }
  qevParticipateVideoView* BigView() const { return m_pBigView; }
  qevParticipateVideoView* MainView(size_t i) const { return i < m_vecMainViews.size() ? m_vecMainViews[i] : nullptr; }
  qevMeetingShareViewWidget* ShareView() const { return m_pShareView; }
  qevCustomizeView* CustomizeView() const { return m_pCustomizeView; }
  qevSecondScreenWnd* SecondScreen() const { return m_pSecondScreenWnd; }
  qevWhiteBoardClientApi* Whiteboard() const { return m_pWhiteboardWnd; }
  qevTurnPageButtonWnd* Arrow(int kind) const;
  qevHideSpeakerBtnWnd* FoldButton(int kind) const { return kind == 7 ? m_pHideSpeakerBtn : m_pUnfoldSpeakerBtn; }
  RECT MainRect() const { return m_rcMain; }
  RECT StripRect() const { return m_rcStrip; }
  uint64_t BigPicture() const { return m_iBigPicture; }
  bool IsHostLayout() const { return m_bHostLayout; }
  bool IsSpeakerLayout() const { return m_bSpeakerLayout; }
  bool IsScreenShareShown() const { return m_bScreenShareShown; }
  bool IsWhiteboardShown() const { return m_bWhiteboardShown; }
  bool IsPaused() const { return m_bPaused; }
  int ModeBeforeHostLayout() const { return m_nModeBeforeHostLayout; }
  const std::string& UnifiedLayoutKey() const { return m_strUnifiedLayoutKey; }
  // Tile windows created so far (a reused window is not counted again).
  size_t CreatedTiles() const { return m_nCreatedTiles; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevVideoViewFrame"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meetingui_video_view_frame.xml"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;

 private:
  // Creation.
  void _CreateCustomizeView();
  void _CreateShareView();
  void _CreateMainViews();
  qevParticipateVideoView* _CreateVideoView(bool doubleClick, const std::wstring& name);

  // Modes and the layout pass.
  void _SetViewMode(int mode);
  void _LayoutCurrentPage();
  void _NotifyCurrentSpeaker();
  void _OnMouseMove();
  void _ClearBigPicture();
  bool _SecondScreenInUse() const;
  IQevMainWindow* Main() const;

  // Geometry passes.
  void _UpdateRects();
  void _LayoutSpeakerMode();
  void _LayoutSpeakerModeOtherRect();
  void _LayoutSpeakerModeMainRect();
  void _LayoutGalleryMode();
  void _LayoutPipMode();
  void _LayoutShareInMain(RECT A, bool pip);
  void _UpdateButtonsPos();
  void _UpdateTurnButtons();
  void _ShowButton(int kind, bool show);
  void _HideAllButtons();
  void _HideGalleryArrows();

  // Order, pages and subscriptions.
  bool _AddUser(uint64_t userId);
  void _RemoveUser(uint64_t userId);
  int _FindUserIndex(uint64_t userId) const;
  int _PageSize() const;
  int _GetPageCount() const;
  std::pair<int, int> _GetPageRange() const;
  bool _IsPageFull() const;
  bool _NeedUpdateLayOut() const;
  void _UpdateGalleryPageNum();
  bool _LeaveAffectsPage(uint64_t userId) const;
  void _ForgetUser(uint64_t userId);
  void _SubscribeCurrentPage();
  void _SubscribePageVideos();
  void _AssignPageViews(int i, int last, std::map<uint64_t, qevParticipateVideoView*>& newMap);
  void _TakeViewForUser(uint64_t u, bool showsShare, int profile, std::map<uint64_t, qevParticipateVideoView*>& newMap);
  void _RecyleUnUsedVideo();
  void _SubscribeCRect();
  void _EndSpeakerLayoutIfAlone();
  void _UnSubscribeCRect();
  uint64_t _ChooseMainViewUser();
  void _SubscribeMainVideo(uint64_t u);
  void _ReSubscribeMainVideo(uint64_t u);
  void _SubscribeVideo(qevParticipateVideoView* view, uint64_t u, int profile, bool force);
  void _ReSubscribeVideo(qevParticipateVideoView* view, uint64_t u, int profile, bool force);
  void _UnSubscribeVideo(qevParticipateVideoView* view);
  void _UnsubscribeCurrentPage(bool keepShares);
  void _ShowSelectVideoTip(uint64_t u, bool selected, bool left);

  // Shares and host layouts.
  void _SubscribeUserShare(uint64_t u, bool isWhiteboard);
  void _UnSubscribeUserShare(uint64_t u, bool isWhiteboard);
  void _CustomizeModeLayout();
  void _SubscribeSharingContent(qevParticipateVideoView* view);
  void _SubscribeUserShareInSecondary(uint64_t u, bool isWhiteboard);
  void _ApplyHostLayout();
  void _EndHostLayout();
  void _RestoreAfterUnifiedLayout();
  void _DestroySecondScreen();

  std::shared_ptr<qevGalleryHost> m_pMainWidget;
  int32_t m_nSelfVideoResolution = -1;
  RECT m_rcVideo{0, 0, 0, 0};
  RECT m_rcMain{0, 0, 0, 0};
  RECT m_rcStrip{0, 0, 0, 0};
  int32_t m_nGalleryLeft = 0;
  int32_t m_nGalleryRight = 0;
  int32_t m_nStripPageSize = 6;
  int32_t m_nSplitNum = 9;
  uint64_t m_nFocusUserId = 0;
  uint64_t m_iBigPicture = 0;
  uint64_t m_speakerManId = 0;
  std::vector<uint64_t> m_lstActiveSpeakers;
  uint64_t m_nLastSpeakerId = 0;
  bool m_bScreenShareShown = false;
  bool m_bWhiteboardShown = false;
  std::vector<qevParticipateVideoView*> m_vecMainViews;
  qevParticipateVideoView* m_pBigView = nullptr;
  qevVideoShadeFrame* m_pShadeFrame = nullptr;
  bool m_bHostLayout = false;
  bool m_bSpeakerLayout = false;
  qevMeetingShareViewWidget* m_pShareView = nullptr;
  qevWhiteBoardClientApi* m_pWhiteboardWnd = nullptr;
  qevSecondScreenWnd* m_pSecondScreenWnd = nullptr;
  qevCustomizeView* m_pCustomizeView = nullptr;
  bool m_bStripVisible = true;
  std::vector<uint64_t> m_userLst;
  std::set<uint64_t> m_setUsers;
  bool m_bSplitButtonsAllowed = false;
  uint64_t m_tmLastMouseMove = 0;
  POINT m_ptLastCursor{0, 0};
  qevTurnPageButtonWnd* m_pSpeakerLeftBtn = nullptr;
  qevTurnPageButtonWnd* m_pSpeakerRightBtn = nullptr;
  qevTurnPageButtonWnd* m_pSplitLeftBtn = nullptr;
  qevTurnPageButtonWnd* m_pSplitRightBtn = nullptr;
  qevHideSpeakerBtnWnd* m_pHideSpeakerBtn = nullptr;
  qevHideSpeakerBtnWnd* m_pUnfoldSpeakerBtn = nullptr;
  std::string m_strUnifiedLayoutKey;
  RECT m_rcSecondMain{0, 0, 0, 0};
  bool m_bSelfShareStarted = false;
  bool m_bPaused = false;
  int32_t m_nModeBeforeHostLayout = 0;
  int32_t m_nViewMode = PipMode;
  std::map<uint64_t, qevParticipateVideoView*> m_mapPageViews;
  std::vector<uint64_t> m_vecPageOrder;
  int32_t m_nCurrentPage = 0;
  bool m_layoutChangedBecauseSelectVideo = false;
  std::set<qevParticipateVideoView*> m_setSpareViews;
  size_t m_nCreatedTiles = 0;
};

// What the frame asks of the main meeting window, answered by it.
std::shared_ptr<qevGalleryHost> MakeGalleryHost(qevMeetingMainWidget* main);

// Registers the frame and its overlay as the creators of the main window's video-frame and overlay
// children. Called at SDK start, after RegisterGalleryBlocks.
void RegisterGalleryViews();
