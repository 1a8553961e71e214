// View frames and overlays: the base of every window that shows members and media, the collection
// that broadcasts member and media notifications to all of them, and the base of the transparent
// overlays over the native video areas (names, marks, hover button, member menu).
//
// Threading: UI thread only. Broadcasts are synchronous; no frame may join or leave the
// collection while handling one.
#pragma once

#include <orvortc/rtc_types.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

// The engine's records, passed through unchanged: {user id, level or quality, unused}.
using qevAudioLevelRecord = orvortc::AudioLevelEntry;
using qevNetworkQualityRecord = orvortc::NetworkQualityEntry;

class qevBaseViewFrame : public qevBaseWndImpl, public qevUICallBack {
 public:
  ~qevBaseViewFrame() override { UnregisterAllMsg(); }
  virtual void UpdateActiveSpeakers(std::vector<uint64_t>) {}
  virtual void OnUserJoined(const MemberInfo&) {}
  virtual void UserLeave(uint64_t) {}
  virtual void onUpdateMeetingHostFlag(uint64_t, uint64_t) {}
  virtual void UpdateUserVideoStates(uint64_t, bool) {}
  virtual void UpdateUserAudioStates(uint64_t, bool) {}
  virtual void UpdateUserAudioLevels(const qevAudioLevelRecord*, int) {}
  virtual void UpdateUserName(uint64_t, const std::string&) {}
  virtual void UpdateUserNetWorkQuality(const qevNetworkQualityRecord*, int) {}
  virtual void SubscribeUserShare(uint64_t, int, bool) {}
  virtual void UpdateMainVideoUser(uint64_t) {}
  virtual void UpdateSpeakerViewUser(uint64_t) {}
  virtual void OnMemeberLists(const std::vector<MemberInfo>&) {}
  void OnMsg(int, void*, intptr_t) override {}
};

class qevBaseViewFrameCollection {
 public:
  virtual ~qevBaseViewFrameCollection() = default;
  void AddViewFrame(qevBaseViewFrame* frame);
  size_t RemoveViewFrame(qevBaseViewFrame* frame);
  size_t Size() const { return m_frames.size(); }

  virtual void UpdateActiveSpeakers(const std::vector<uint64_t>& speakers);
  virtual void OnMemeberLists(const std::vector<MemberInfo>& members);
  virtual void OnUserJoined(const MemberInfo& member);
  virtual void UserLeave(uint64_t userId);
  virtual void onUpdateMeetingHostFlag(uint64_t previousHost, uint64_t newHost);
  virtual void UpdateUserVideoStates(uint64_t userId, bool open);
  virtual void UpdateUserAudioStates(uint64_t userId, bool open);
  virtual void UpdateUserAudioLevels(const qevAudioLevelRecord* records, int count);
  virtual void UpdateUserName(uint64_t userId, const std::string& utf8Name);
  virtual void UpdateUserNetWorkQuality(const qevNetworkQualityRecord* records, int count);
  virtual void SubscribeUserShare(uint64_t userId, int subscribe, bool whiteboard);
  virtual void UpdateMainVideoUser(uint64_t userId);
  virtual void UpdateSpeakerViewUser(uint64_t userId);

 private:
  std::set<qevBaseViewFrame*> m_frames;
};

// What the overlay base asks of an overlay item (the video gallery's qevVideoShadeItem answers
// GetInterface(L"ShadeItem") with it).
class qevShadeItemApi {
 public:
  virtual uint64_t GetUserId() = 0;
  virtual void SetUserId(uint64_t userId) = 0;
  virtual void SetUserName(const std::string& utf8Name) = 0;  // ignored while the name is locked
  virtual void SetTerminalType(const std::string& type) = 0;
  virtual void SetTerminalModel(const std::string& model) = 0;
  virtual void SetAudioOpen(bool open) = 0;
  virtual void SetVideoOpen(bool open) = 0;
  virtual void SetHostMarkVisible(bool visible) = 0;
  virtual void SetSpeakerMarkVisible(bool visible) = 0;
  virtual void SetNetworkQuality(int quality) = 0;
  virtual void SetCancelFocusVisible(bool visible) = 0;
  virtual void SetCancelSelectVisible(bool visible) = 0;
  virtual void SetShareMark(int state) = 0;
  virtual void SetFocusMarkVisible(bool visible) = 0;
  virtual void SetOnline(bool online) = 0;  // ignored while the name is locked
  virtual void SetSpeakingBorder(bool on) = 0;
  virtual void SetAudioLevel(int level) = 0;
  virtual void SetTextLocked(bool locked) = 0;
  virtual void SetFixedName(const std::string& utf8Text) = 0;
  virtual void ShowMoreMenuButton(bool visible) = 0;
  virtual bool IsGalleryMainItem() = 0;
  virtual bool IsTabFrameItem() = 0;
  virtual bool IsCompactWindowItem() = 0;

 protected:
  ~qevShadeItemApi() = default;
};

qevShadeItemApi* ShadeItemOf(DuiLib::CControlUI* control);

class CBaseShader : public qevBaseWndImpl, public qevUICallBack {
 public:
  static constexpr UINT_PTR kHoverTimer = 10000;

  explicit CBaseShader(IQevMainWindow* main);
  ~CBaseShader() override;

  DuiLib::CControlUI* CreateShadeItem();
  void _ShowVideoItem(DuiLib::CControlUI* item, uint64_t userId, int left, int top, int right, int bottom,
                      int networkQuality);
  void _ShowUserItem(DuiLib::CControlUI* item, uint64_t userId, int left, int top, int right, int bottom,
                     int networkQuality);
  void ShowMemberMenu(DuiLib::CControlUI* control);
  void OnHoverTimer();
  void OnMsg(int id, void* payload, intptr_t value) override;

  virtual void UpdateShareMark();
  virtual void UpdateAudioLevels(const qevAudioLevelRecord* records, int count);
  virtual void UpdateNetworkQualities(const qevNetworkQualityRecord* records, int count);
  virtual void UpdateSpeakerMark();
  virtual void UpdateFocusMark();
  virtual DuiLib::CControlUI* FindItemUnderCursor(uint64_t userId) = 0;
  virtual HWND GetHWND() = 0;

  DuiLib::CControlUI* HoveredItem() const { return m_hoveredItem; }
  DuiLib::CControlUI* MenuItem() const { return m_menuItem; }
  qev::frame::MemberMenuApi* MemberMenu() const { return m_memberMenu; }

 protected:
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  // The concrete overlay makes its member menu in InitWindow; the base destroys it.
  void CreateMemberMenu();

  DuiLib::CControlUI* m_hoveredItem = nullptr;
  DuiLib::CControlUI* m_menuItem = nullptr;
  qev::frame::MemberMenuApi* m_memberMenu = nullptr;
  IQevMainWindow* m_main = nullptr;
  std::set<DuiLib::CControlUI*> m_items;

 private:
  void FillItem(DuiLib::CControlUI* item, uint64_t userId, int left, int top, int right, int bottom,
                int networkQuality, bool showShare);
};

// An overlay item shows the sharing user instead of its own while content is shared (the
// conditions of _ShowVideoItem); exposed for the overlays that lay items out.
bool ShowsSharedContent(DuiLib::CControlUI* item, uint64_t userId);
