// Audio-fault report: the feedback window where a member picks the members whose audio is in
// question and starts a 60-second collection (local dump, "AudioReportError" broadcast, feedback
// report), and the confirm window on a chosen member's client that asks to do the same.
//
// Threading: UI thread only; the member model calls the observer slots on the UI thread.
#pragma once

#include <qevsdk/member_list.h>
#include <qevsdk/ui_msg_center.h>

#include <memory>
#include <string>
#include <vector>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

namespace qev::frame {
// Where both windows dump the local audio.
inline constexpr const char* kAudioDumpPath = "./log/audiodump";
// The "AudioReportError" broadcast text (styled, keys in order, three-space indent).
std::string BuildAudioReportError(uint64_t senderId, const std::string& senderName, const std::string& content,
                                  const std::vector<std::string>& userList);
}  // namespace qev::frame

class qevAudioFaultConfirmWnd : public qevBaseWndImpl {
 public:
  static constexpr UINT_PTR kCollectTimer = 1;
  static constexpr UINT kCollectPeriod = 60000;

  explicit qevAudioFaultConfirmWnd(IQevMainWindow* owner) : m_owner(owner) {}
  void SetReporterName(const std::wstring& name);
  bool IsCollecting() const { return m_collecting; }
  void UpdatePosition();

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/audio_fault_confirm_box.xml"; }
  void InitWindow() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  IQevMainWindow* m_owner;
  bool m_collecting = false;
  SIZE m_size{0, 0};
};

class qevAudioFaultFeedbackWidget : public qevBaseWndImpl, public qevUICallBack, public qevMemberObserver {
 public:
  static constexpr UINT_PTR kCollectTimer = 1;
  static constexpr UINT kCollectPeriod = 60000;
  static constexpr size_t kMaxSelected = 20;
  // The fixed placeholder; the window uses the language's text 34 (what the field shows) when the
  // language has one, so that an untouched field is recognised in every language.
  static const wchar_t* const kPlaceholder;
  const std::wstring& GetPlaceholder() const { return m_placeholder; }

  explicit qevAudioFaultFeedbackWidget(IQevMainWindow* owner) : m_owner(owner) {}
  ~qevAudioFaultFeedbackWidget() override;
  bool IsCollecting() const { return m_collecting; }
  void Reposition();
  void OnMsg(int id, void* payload, intptr_t value) override;

  void OnMemberAdded(MemberInfo m) override;
  void OnMemberRemoved(uint64_t userId) override;
  void OnMemberUpdated(MemberInfo m) override;

  // The chosen members' ids, in the order chosen.
  std::vector<uint64_t> SelectedIds() const;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/audio_fault_feedback.xml"; }
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void CreateMemberItem(const std::wstring& name, uint64_t userId);
  DuiLib::CControlUI* FindItem(uint64_t userId);
  DuiLib::CControlUI* FindChip(const std::wstring& name);
  void RemoveMember(uint64_t userId);
  void RemoveChip(DuiLib::CControlUI* chip);
  void RefreshChips();
  void OnSelect(DuiLib::CControlUI* sender);
  void PlaceList();
  void ToggleList();
  std::string ProblemText();
  void Detach();

  IQevMainWindow* m_owner;
  std::weak_ptr<qevMemberListInfo> m_members;
  std::vector<DuiLib::CControlUI*> m_selectedChips;
  int m_baseChipCount = 0;
  std::wstring m_placeholder = kPlaceholder;
  bool m_collecting = false;
  SIZE m_size{0, 0};
};
