// The rename dialog over the real service layer: the confirm rules (UTF-16 length before trimming,
// spaces-only, tabs kept), the cleaning of typed text with the caret, and the host-role-lost
// message closing only a dialog for another member.
#include <helpers/window.h>

#include "members_service_bed.h"
#include "qevmembers/member_services.h"
#include "qevmembers/participate_name_modify.h"

namespace {

using namespace memberstest;

class RenameTest : public ServiceBed {
 protected:
  void TearDown() override {
    for (auto* d : dialogs_) DestroyAndDeleteWindow(d);
    dialogs_.clear();
    qev::members::SetServiceHooks({});
    ServiceBed::TearDown();
  }
  qevParticipateNameModifyWidget* Open(uint64_t id, const std::string& name, RECT center = {100, 100, 900, 700}) {
    auto* d = new qevParticipateNameModifyWidget(RenameTarget{id, name, center});
    dialogs_.push_back(d);
    d->Create(main_->videoView, L"Modify_name_frame",
              WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
              WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
    ::BringWindowToTop(d->GetHWND());
    d->ShowWindow(true, true);
    Pump();
    d->GetPaintManager().UpdateLayout();
    return d;
  }
  static DuiLib::CEditUI* Edit(qevParticipateNameModifyWidget* d) {
    return static_cast<DuiLib::CEditUI*>(d->GetPaintManager().FindControl(L"edit_user_name"));
  }
  static void Confirm(qevParticipateNameModifyWidget* d) {
    ClickControl(d->GetHWND(), d->GetPaintManager().FindControl(L"btn_conform_modify"));
  }
  static bool IsOpen(qevParticipateNameModifyWidget* d) { return ::IsWindow(d->GetHWND()); }
  // The rename requests that reached the signalling library.
  static std::vector<std::string> Renames() { return Sent("mc_modifyNickName"); }

  std::vector<qevParticipateNameModifyWidget*> dialogs_;
};

TEST_F(RenameTest, OpensCentredWithItsTextsAndTheCurrentName) {
  auto* d = Open(kOther, "Zoë 张三", {100, 100, 900, 700});
  RECT r = WindowRect(d->GetHWND());
  EXPECT_EQ((r.left + r.right) / 2, 500);
  EXPECT_EQ((r.top + r.bottom) / 2, 400);
  auto& pm = d->GetPaintManager();
  EXPECT_EQ(Text(pm, L"tip_label"), L"T290");
  EXPECT_EQ(Text(pm, L"btn_cancel"), L"T291");
  EXPECT_EQ(Text(pm, L"btn_conform_modify"), L"T292");
  EXPECT_EQ(Text(pm, L"edit_user_name"), L"Zoë 张三");
  ClickControl(d->GetHWND(), pm.FindControl(L"btn_cancel"));
  EXPECT_FALSE(IsOpen(d));
  EXPECT_TRUE(Renames().empty());
}

// What confirming does with the edit's text as it stands.
TEST_F(RenameTest, ConfirmRulesByTable) {
  const std::wstring astral(1, wchar_t(0x20000));  // one character beyond the BMP: two UTF-16 units
  struct Case {
    const char* what;
    std::wstring text;
    const wchar_t* toast;  // null: none
    const char* sent;      // null: nothing sent
    bool closed;
  };
  const Case cases[] = {
      {"empty", L"", L"T30089", nullptr, false},
      {"32 units", std::wstring(32, L'a'), nullptr, "\"2002\", \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", true},
      {"33 units", std::wstring(33, L'a'), L"T30090", nullptr, false},
      {"33 units before trimming", L"  " + std::wstring(29, L'a') + L"  ", L"T30090", nullptr, false},
      {"31 + astral = 33 units", std::wstring(31, L'a') + astral, L"T30090", nullptr, false},
      {"30 + astral = 32 units", std::wstring(30, L'a') + astral, nullptr,
       "\"2002\", \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xF0\xA0\x80\x80\"", true},
      {"spaces trimmed", L"  Alice  ", nullptr, "\"2002\", \"Alice\"", true},
      {"tab kept", L"Bob\t", nullptr, "\"2002\", \"Bob\t\"", true},
      {"spaces only", L"   ", L"T30091", nullptr, true},
      {"unchanged name sent", L"Carol", nullptr, "\"2002\", \"Carol\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sessionkit::sim::clearCalls();
    auto* d = Open(kOther, "Carol");
    Edit(d)->SetText(c.text.c_str());
    Confirm(d);
    std::vector<std::wstring> toasts = Toasts();
    if (c.toast) { EXPECT_EQ(std::count(toasts.begin(), toasts.end(), std::wstring(c.toast)), 1); }
    for (const wchar_t* id : {L"T30089", L"T30090", L"T30091"})
      if (!c.toast || std::wstring(id) != c.toast) { EXPECT_EQ(std::count(toasts.begin(), toasts.end(), id), 0) << id; }
    std::vector<std::string> sent = Renames();
    if (c.sent) EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    else EXPECT_TRUE(sent.empty());
    EXPECT_EQ(IsOpen(d), !c.closed);
    qevNotifyMessageManager::GetInstance()->DestroyWindows();
    qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  }
}

// Typed or pasted text through the edit's own window: line feeds become spaces, emoji go, and the
// caret stays where the change happened.
TEST_F(RenameTest, TypedTextIsCleanedWithTheCaretAtTheChange) {
  struct Case {
    const char* what;
    const wchar_t* before;
    int caret;
    std::wstring typed;
    const wchar_t* after;
    int caretAfter;
  };
  const Case cases[] = {
      {"line feed pasted", L"", 0, L"a\nb", L"a b", 1},
      {"emoji typed in the middle", L"abcd", 2, std::wstring(1, wchar_t(0x1F600)), L"abcd", 2},
      {"carriage return kept", L"ab", 2, L"x\r\ny", L"abx\r y", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* d = Open(kSelf, "");
    auto* e = Edit(d);
    e->SetText(c.before);
    d->GetPaintManager().SetFocus(e);
    Pump();
    HWND native = e->GetNativeWindow();
    ASSERT_NE(native, nullptr);
    ::SendMessageW(native, EM_SETSEL, WPARAM(c.caret), LPARAM(c.caret));
    ::SendMessageW(native, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(c.typed.c_str()));
    Pump();
    EXPECT_EQ(std::wstring(e->GetText().GetData()), c.after);
    DuiLib::NativeEditState st;
    ASSERT_TRUE(DuiLib::GetNativeEditState(native, st));
    EXPECT_EQ(st.text, c.after);
    EXPECT_EQ(st.selStart, c.caretAfter);
    EXPECT_EQ(st.selEnd, c.caretAfter);
    DestroyAndDeleteWindow(d);
    dialogs_.erase(std::find(dialogs_.begin(), dialogs_.end(), d));
  }
}

TEST_F(RenameTest, WithoutAMemberControllerAValidNameClosesTheDialogSendingNothing) {
  qev::members::ServiceHooks hooks;
  hooks.memberController = [] { return static_cast<Halvora::IQevMemberController*>(nullptr); };
  qev::members::SetServiceHooks(hooks);
  auto* d = Open(kOther, "Carol");
  Edit(d)->SetText(L"Dora");
  Confirm(d);
  EXPECT_FALSE(IsOpen(d));
  EXPECT_TRUE(Renames().empty());
  EXPECT_TRUE(Toasts().empty());
}

TEST_F(RenameTest, LosingTheHostRoleClosesOnlyTheDialogForAnotherMember) {
  auto* own = Open(kSelf, "Me");
  auto* other = Open(kOther, "Them");
  Send(qevParticipateNameModifyWidget::kHostRoleLost);
  Pump();
  EXPECT_TRUE(IsOpen(own));
  EXPECT_FALSE(IsOpen(other));
  EXPECT_TRUE(Renames().empty());
  Send(132116);  // another id: nothing
  Pump();
  EXPECT_TRUE(IsOpen(own));
}

}  // namespace
