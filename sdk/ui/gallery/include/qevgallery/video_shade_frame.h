// The transparent overlay over the main window's video area: one overlay item per tile rectangle
// the video frames hand it in a layout pass (ClearUserItems, Show...Item per tile,
// UpdateSpeakingBorder, ResetUnusedItems), per-user updates of the items showing a user, the share
// item, and its placement below the main window's top bands.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/view_frame.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class qevVideoShadeItem;

class qevVideoShadeFrame : public CBaseShader {
 public:
  explicit qevVideoShadeFrame(IQevMainWindow* main) : CBaseShader(main) {}

  void AdjustPosition(int left, int top, int right, int bottom);
  void ClearUserItems();
  void SetViewMode(int mode) { m_nViewMode = mode; }
  int GetViewMode() const { return m_nViewMode; }
  void ShowSpeakerStripItem(size_t index, uint64_t userId, const RECT& rc);
  void ShowGalleryItem(size_t index, uint64_t userId, const RECT& rc);
  void ShowMainListItem(size_t index, uint64_t userId, const RECT& rc);
  void ShowMainItem(uint64_t userId, const RECT& rc);
  void ShowCustomizeItem(uint64_t userId, const RECT& rc, size_t index, size_t count, bool speaking);
  void ShowShareItem(uint64_t userId, const RECT& rc);
  void UpdateSpeakingBorder(uint64_t speakerId, bool mainOnly);
  void ResetUnusedItems();
  void HideSpeakerItem(uint64_t userId);
  void UpdateUserAudioState(uint64_t userId, bool open);
  void UpdateUserVideoState(uint64_t userId, bool open);
  void UpdateUserName(uint64_t userId, const std::string& utf8Name);
  int GetUserNetworkQuality(uint64_t userId);

  void UpdateShareMark() override;
  void UpdateAudioLevels(const qevAudioLevelRecord* records, int count) override;
  void UpdateNetworkQualities(const qevNetworkQualityRecord* records, int count) override;
  void UpdateFocusMark() override;
  DuiLib::CControlUI* FindItemUnderCursor(uint64_t userId) override;
  HWND GetHWND() override { return m_hWnd; }

  // Tests and owners.
  const std::vector<qevVideoShadeItem*>& GalleryItems() const { return m_vecGalleryItems; }
  const std::vector<qevVideoShadeItem*>& SpeakerItems() const { return m_vecSpeakerItems; }
  const std::vector<qevVideoShadeItem*>& MainItems() const { return m_vecMainItems; }
  qevVideoShadeItem* MainItem() const { return m_pMainItem; }
  qevVideoShadeItem* ShareItem() const { return m_pShareItem; }
  const std::map<uint64_t, std::set<qevVideoShadeItem*>>& UserItems() const { return m_mapUserItems; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevVideoShadeFrame"; }
  UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override {}
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/video_shade_frame.xml"; }

 private:
  qevVideoShadeItem* CreateItem(bool doubleClick);
  void Fill(qevVideoShadeItem* item, uint64_t userId, const RECT& rc);
  void CancelButtons(qevVideoShadeItem* item, uint64_t userId);
  void ClearShareMarks(const std::vector<qevVideoShadeItem*>& items);
  bool ShowsUser(qevVideoShadeItem* item, uint64_t userId) const;

  DuiLib::CContainerUI* m_pContainer = nullptr;
  DuiLib::CControlUI* m_pPageInfo = nullptr;
  int m_nViewMode = 0;
  std::vector<qevVideoShadeItem*> m_vecSpeakerItems;
  std::vector<qevVideoShadeItem*> m_vecGalleryItems;
  std::vector<qevVideoShadeItem*> m_vecMainItems;
  std::vector<qevVideoShadeItem*> m_vecCustomizeItems;
  std::map<uint64_t, std::set<qevVideoShadeItem*>> m_mapUserItems;
  qevVideoShadeItem* m_pMainItem = nullptr;
  qevVideoShadeItem* m_pShareItem = nullptr;
  std::set<qevVideoShadeItem*> m_setSpeakingItems;
};
