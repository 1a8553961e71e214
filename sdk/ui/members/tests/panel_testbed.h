// Test bed of the member and chat panel: the toolbar's (UI thread, manual clock, fake main window
// with its member model, language fixture, log capture, the service hub over the simulated
// signalling library, toasts) plus a recording main-window double, the panels made in the main
// window's three steps and registered with a view-frame collection, and reading aids.
#pragma once

#include <helpers/window.h>
#include <qevframe/view_frame.h>
#include <qevtiles/member_row.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"
#include "qevtestbed/toolbar_testbed.h"

// Reaches the panel's protected parts for the checks.
class qevParticipateListTestAccess {
 public:
  static DuiLib::CControlUI* Create(qevParticipateListWidget* p, const wchar_t* tag) { return p->CreateControl(tag); }
  static qevMeetingMessageWidget* Prompt(qevParticipateListWidget* p) { return p->m_pPromptWnd; }
  static uint64_t SpeakerMark(qevParticipateListWidget* p) { return p->m_nSpeakerViewUserId; }
  static uint64_t FocusMark(qevParticipateListWidget* p) { return p->m_nMainVideoUserId; }
  static void SetTab(qevParticipateListWidget* p, int tab) { p->m_nCurTab = tab; }
};

namespace paneltest {

using namespace toolbartest;
using Access = qevParticipateListTestAccess;

// The main window as the panel sees it: records its toggles and minimum-width changes.
class FakeHost : public qevMembersHost {
 public:
  explicit FakeHost(FakeMainWindow* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  void onDoShowParticipateList() override { calls.push_back("member toggle"); }
  void onDoShowChatWnd() override { calls.push_back("chat toggle"); }
  void UpdateMinTrackWidth(bool floating, int width) override {
    calls.push_back("min width " + std::to_string(floating) + " " + std::to_string(width));
  }
  uint64_t GetSelfUserId() override { return CommonInfo::GetInstance()->GetSelfUserId(); }
  void SelectVideo(uint64_t id) override { calls.push_back("select " + std::to_string(id)); }
  std::vector<std::string> calls;

 private:
  FakeMainWindow* main_;
};

class PanelTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
        {403, L"T403[%d]"}, {404, L"T404[%d]"}, {405, L"T405[%d]"}, {20150, L"T20150[%s]"}, {30073, L"T30073"}});
    auto ci = CommonInfo::GetInstance();
    ci->SetWaitingRoomEnabled(false);
    ci->SetInviteFuncEnabled(true);
    host_ = std::make_shared<FakeHost>(main_.get());
    main_->AddMember(kSelf, "Me");
  }
  void TearDown() override {
    DestroyPanels();
    qev::members::SetServiceHooks({});
    ToolbarTest::TearDown();
  }

  // The main window's three steps: side panel, pop-out panel, then the chat path on the side panel.
  void MakePanels(bool startOnChat = false) {
    const std::wstring name = CommonInfo::GetInstance()->GetLangText(20051);
    side_ = new qevParticipateListWidget(host_, startOnChat, false);
    ASSERT_NE(side_->CreateNative(main_->videoView, name.c_str(), WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    frames_.AddViewFrame(side_);
    popout_ = new qevParticipateListWidget(host_, false, true);
    ASSERT_NE(popout_->CreateNative(main_->videoView, name.c_str(), WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                    WS_EX_TOOLWINDOW),
              nullptr);
    frames_.AddViewFrame(popout_);
    side_->ShowChatPage();
    Pump();
  }
  void DestroyPanels() {
    for (qevParticipateListWidget** p : {&side_, &popout_}) {
      if (!*p) continue;
      frames_.RemoveViewFrame(*p);
      DestroyAndDeleteWindow(*p);
      *p = nullptr;
    }
    Pump();
  }

  // A member record in the main window's model, delivered as a join to both panels.
  MemberInfo Member(uint64_t id, const std::string& name, int status = 1, uint64_t joinTime = 0) {
    MemberInfo m;
    m.Id = id;
    m.Name = name;
    m.Status = status;
    m.JoinTime = joinTime;
    m.AudioOpen = 1;
    m.VideoOpen = 1;
    return m;
  }
  void Join(const MemberInfo& m) {
    main_->members->AddOrUpdateUser(m);
    frames_.OnUserJoined(m);
  }
  void Join(uint64_t id, const std::string& name, int status = 1, uint64_t joinTime = 0) {
    Join(Member(id, name, status, joinTime));
  }
  // As the main window tells both panels of a changed member.
  void Change(const MemberInfo& m) {
    main_->members->AddOrUpdateUser(m);
    for (auto* p : {side_, popout_}) p->OnUserStatusChanged(m);
  }

  static DuiLib::CControlUI* Ctl(qevParticipateListWidget* p, const wchar_t* name) {
    return p->GetPaintManager().FindControl(name);
  }
  static DuiLib::CListUI* List(qevParticipateListWidget* p, const wchar_t* name) {
    return static_cast<DuiLib::CListUI*>(Ctl(p, name));
  }
  static std::wstring TextOf(qevParticipateListWidget* p, const wchar_t* name) {
    return qevtestbed::Text(p->GetPaintManager(), name);
  }
  static bool Shown(qevParticipateListWidget* p, const wchar_t* name) {
    return qevtestbed::Visible(p->GetPaintManager(), name);
  }
  static CPUserItemEx* RowAt(DuiLib::CListUI* list, int i) {
    auto* c = list ? list->GetItemAt(i) : nullptr;
    return c ? static_cast<CPUserItemEx*>(c->GetInterface(L"PUserItem")) : nullptr;
  }
  // User ids of a list, top to bottom.
  static std::vector<uint64_t> Ids(qevParticipateListWidget* p, const wchar_t* list) {
    std::vector<uint64_t> out;
    auto* l = List(p, list);
    for (int i = 0; l && i < l->GetCount(); ++i)
      if (auto* r = RowAt(l, i)) out.push_back(uint64_t(r->GetUserId()));
    return out;
  }
  static DuiLib::CControlUI* RowChild(qevParticipateListWidget* p, CPUserItemEx* row, const wchar_t* name) {
    return row ? p->GetPaintManager().FindSubControlByName(row, name) : nullptr;
  }
  void Search(qevParticipateListWidget* p, const std::wstring& text) {
    Ctl(p, L"edt_search")->SetText(text.c_str());
    p->DoSearchMemberList();
  }

  std::shared_ptr<FakeHost> host_;
  qevBaseViewFrameCollection frames_;
  qevParticipateListWidget* side_ = nullptr;
  qevParticipateListWidget* popout_ = nullptr;
};

}  // namespace paneltest
