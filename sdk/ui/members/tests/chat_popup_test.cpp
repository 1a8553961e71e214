// The chat choosers: receiver entries by host and permission, searches, a pick reported by the
// entry's own id through the main window to both panels, the size for up to seven rows, focus
// loss, and the permission chooser's index reaching the panel.
#include <cstdlib>

#include "chat_testbed.h"

namespace chattest {
namespace {

using Entries = std::vector<std::string>;

// The main window's handling of 132131: copies the name and the id, frees both, tells both panels.
class ReceiverRelay : public qevUICallBack {
 public:
  explicit ReceiverRelay(std::function<std::vector<qevParticipateListWidget*>()> panels) : panels_(std::move(panels)) {
    RegisterMsg(qevMeetingChatPopUp::kReceiverMsg);
  }
  void OnMsg(int, void* payload, intptr_t value) override {
    const std::string name = payload ? static_cast<const char*>(payload) : "";
    const uint64_t id = value ? *reinterpret_cast<uint64_t*>(value) : 0;
    std::free(payload);
    delete reinterpret_cast<uint64_t*>(value);
    reports.push_back(name + "=" + std::to_string(id));
    for (auto* p : panels_())
      if (p) p->SetPrivateChatTarget(name, id);
  }
  std::vector<std::string> reports;

 private:
  std::function<std::vector<qevParticipateListWidget*>()> panels_;
};

class ChatChooserTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    relay_ = std::make_unique<ReceiverRelay>([this] { return std::vector<qevParticipateListWidget*>{side_, popout_}; });
    Join(kOlga, "Olga");
    Join(kPeter, "Peter");
    Join(4004, "Ann", 0);  // not in the meeting
  }
  void TearDown() override {
    DestroyAndDeleteWindow(own_);
    own_ = nullptr;
    relay_.reset();
    ChatTest::TearDown();
  }
  // A chooser made as the panel makes it.
  qevMeetingChatPopUp* Open(int mode, int permission, uint64_t receiver) {
    DestroyAndDeleteWindow(own_);
    own_ = new qevMeetingChatPopUp(mode, side_->GetHWND(), 100, 400, 180, 420);
    own_->SetMainWidget(main_.get());
    own_->SetChatState(permission, receiver);
    own_->SetCurrentOption(permission);
    EXPECT_NE(own_->Create(side_->GetHWND(), mode ? L"select_sendto" : L"select_permisson",
                           WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT),
              nullptr);
    own_->ShowWindow(true, true);
    Pump();
    return own_;
  }
  // Entries as "text=id", the selected one marked with "*".
  static Entries Read(DuiLib::CListUI* list) {
    Entries out;
    for (int i = 0; list && i < list->GetCount(); ++i) {
      auto* e = list->GetItemAt(i);
      out.push_back(UnicodeToUtf8(e->GetText().str()) + "=" + UnicodeToUtf8(e->GetUserData().str()) +
                    (list->GetCurSel() == i ? "*" : ""));
    }
    return out;
  }
  void Pick(qevMeetingChatPopUp* pop, int index) {
    pop->GetRecipientList()->SelectItem(index, true, true);
    Pump();
    Advance(20);  // the queued report
  }
  static int Height(HWND h) {
    RECT rc{};
    ::GetWindowRect(h, &rc);
    return rc.bottom - rc.top;
  }

  std::unique_ptr<ReceiverRelay> relay_;
  qevMeetingChatPopUp* own_ = nullptr;
};

TEST_F(ChatChooserTest, EntriesByHostAndPermission) {
  main_->members->TouchChatPartner(kPeter);  // a recent chat partner comes first
  struct Case {
    bool host;
    int permission;
    uint64_t receiver;
    Entries entries;
  };
  const Case cases[] = {
      {false, 0, 0, {"T20004=0*", "Olga(T20007)=2002"}},
      {false, 0, kOlga, {"T20004=0", "Olga(T20007)=2002*"}},
      {false, 1, 0, {}},
      {false, 2, 0, {}},
      {false, 3, kPeter, {"T20004=0", "Peter=3003*", "Olga(T20007)=2002"}},
      {true, 0, 0, {"T20004=0*", "Peter=3003", "Olga=2002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.host) + " " + std::to_string(c.permission));
    CommonInfo::GetInstance()->SetHostId(c.host ? kSelf : kOlga);
    auto* pop = Open(1, c.permission, c.receiver);
    EXPECT_EQ(Read(pop->GetRecipientList()), c.entries);
  }
}

// A member in mode 0 finds only the host; the host finds every member of its list; nothing found
// shows the empty result.
TEST_F(ChatChooserTest, Searches) {
  struct Case {
    bool host;
    int permission;
    const wchar_t* text;
    Entries entries;
  };
  const Case cases[] = {
      {false, 0, L"Ol", {"Olga=2002"}},   {false, 0, L"Pe", {}},
      {false, 3, L"e", {"Peter=3003"}},   {true, 0, L"e", {"Peter=3003"}},
      {true, 0, L"a", {"Olga=2002"}},     {true, 0, L"Ann", {}},  // Ann is not in the meeting
      {false, 3, L"olga", {}},            // case matters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.text));
    CommonInfo::GetInstance()->SetHostId(c.host ? kSelf : kOlga);
    auto* pop = Open(1, c.permission, 0);
    const int height = Height(pop->GetHWND());
    auto* edit = pop->GetSearchEdit();
    edit->SetText(c.text);
    pop->GetPaintManager().SendNotify(edit, L"textchanged");
    Pump();
    EXPECT_EQ(Read(pop->GetRecipientList()), c.entries);
    EXPECT_EQ(pop->GetPaintManager().FindControl(L"container_no_context")->IsVisible(), c.entries.empty());
    EXPECT_EQ(Height(pop->GetHWND()), height);
  }
}

// The pick is reported by the entry's id, the host's suffix cut from the name; both panels take it.
// Two members of one name each report their own id; a member named like "everyone" stays private;
// picking the panel's own receiver reports nothing.
TEST_F(ChatChooserTest, PickReportsTheEntrysOwnId) {
  Join(5005, "Olga");
  Join(6006, "\u6240\u6709\u4eba");
  CommonInfo::GetInstance()->SetHostId(kOlga);
  side_->SetChatPermission(3);
  popout_->SetChatPermission(3);
  for (uint64_t want : {uint64_t(kOlga), uint64_t(5005), uint64_t(6006), uint64_t(kPeter)}) {
    SCOPED_TRACE(want);
    side_->ShowSendToChooser();
    auto* pop = static_cast<qevMeetingChatPopUp*>(side_->GetChatPopUp());
    ASSERT_NE(pop, nullptr);
    Pump();
    auto* list = pop->GetRecipientList();
    int index = -1;
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetItemAt(i)->GetUserData() == std::to_wstring(want)) index = i;
    ASSERT_GE(index, 0);
    const size_t before = relay_->reports.size();
    Pick(pop, index);
    ASSERT_EQ(relay_->reports.size(), before + 1);
    EXPECT_EQ(side_->GetReceiverId(), want);
    EXPECT_EQ(popout_->GetReceiverId(), want);
    EXPECT_TRUE(Shown(side_, L"label_private_chat_flg"));
    EXPECT_FALSE(::IsWindow(pop->GetHWND()) && ::IsWindowVisible(pop->GetHWND()));
  }
  EXPECT_EQ(relay_->reports, (Entries{"Olga=2002", "Olga=5005", "\u6240\u6709\u4eba=6006", "Peter=3003"}));
  EXPECT_EQ(TextOf(side_, L"btn_receive_name"), L"Peter");

  // The host's entry, picked by a member in mode 0: the suffix goes.
  side_->SetChatPermission(0);
  side_->ShowSendToChooser();
  Pump();
  Pick(static_cast<qevMeetingChatPopUp*>(side_->GetChatPopUp()), 1);
  EXPECT_EQ(relay_->reports.back(), "Olga=2002");

  // The panel's receiver again: nothing, and the chooser stays.
  side_->ShowSendToChooser();
  Pump();
  auto* pop = static_cast<qevMeetingChatPopUp*>(side_->GetChatPopUp());
  const size_t before = relay_->reports.size();
  Pick(pop, 1);
  EXPECT_EQ(relay_->reports.size(), before);
  EXPECT_TRUE(::IsWindowVisible(pop->GetHWND()));
}

// After the receiver was reset elsewhere, picking the same member again reports it again.
TEST_F(ChatChooserTest, SameMemberAgainAfterAReset) {
  CommonInfo::GetInstance()->SetHostId(kOlga);
  side_->SetChatPermission(3);
  for (int round = 0; round < 2; ++round) {
    side_->ShowSendToChooser();
    Pump();
    auto* pop = static_cast<qevMeetingChatPopUp*>(side_->GetChatPopUp());
    Pick(pop, 2);  // Peter
    EXPECT_EQ(side_->GetReceiverId(), uint64_t(kPeter));
    side_->SetChatPermission(3);  // a permission change sends to everyone again
    EXPECT_EQ(side_->GetReceiverId(), 0u);
  }
  EXPECT_EQ(relay_->reports, (Entries{"Peter=3003", "Peter=3003"}));
}

// Up to seven rows: the eighth entry and later scroll.
TEST_F(ChatChooserTest, SizeForSevenRows) {
  CommonInfo::GetInstance()->SetHostId(kSelf);
  auto* pop = Open(1, 0, 0);
  const int minHeight = pop->GetPaintManager().FindControl(L"search_context")->GetMinHeight();
  const int pad = pop->GetRecipientList()->GetChildPadding();
  EXPECT_GT(pad, 0);
  EXPECT_EQ(Height(pop->GetHWND()), minHeight + 3 * 28 + 2 * pad);  // everyone, Olga, Peter
  for (uint64_t id = 7001; id <= 7005; ++id) Join(id, "M" + std::to_string(id));
  pop = Open(1, 0, 0);
  EXPECT_EQ(pop->GetRecipientList()->GetCount(), 8);
  EXPECT_EQ(Height(pop->GetHWND()), minHeight + 7 * 28 + 6 * pad);
  RECT rc{};
  ::GetWindowRect(pop->GetHWND(), &rc);
  EXPECT_EQ(rc.left, 100);
  EXPECT_EQ(rc.bottom, 400 - 6);
}

// Focus going to the search box's own edit window keeps the chooser; elsewhere it takes the
// selection and closes.
TEST_F(ChatChooserTest, FocusLoss) {
  CommonInfo::GetInstance()->SetHostId(kSelf);
  auto* pop = Open(1, 0, 0);
  auto* edit = pop->GetSearchEdit();
  pop->GetPaintManager().SetFocus(edit);
  Pump();
  HWND native = edit->GetNativeWindow();
  ASSERT_NE(native, nullptr);
  ::SendMessageW(pop->GetHWND(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(native), 0);
  Pump();
  EXPECT_TRUE(::IsWindowVisible(pop->GetHWND()));
  pop->GetRecipientList()->SelectItem(2, false, false);  // Peter, without a notification
  ::SendMessageW(pop->GetHWND(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(main_->hwnd), 0);
  Advance(20);
  EXPECT_EQ(relay_->reports, (Entries{"Peter=3003"}));
  EXPECT_FALSE(::IsWindow(pop->GetHWND()) && ::IsWindowVisible(pop->GetHWND()));
}

// The permission chooser: four entries, the current one selected, placed right-aligned above its
// button; a pick reaches the panel as its mode; opening it closes the receiver chooser first.
TEST_F(ChatChooserTest, PermissionChooser) {
  CommonInfo::GetInstance()->SetHostId(kSelf);
  ::ShowWindow(side_->GetHWND(), SW_SHOWNA);
  side_->SetChatPermission(2);
  side_->ShowSendToChooser();
  Pump();
  HWND receiverChooser = side_->GetChatPopUp()->GetHWND();
  for (int index : {0, 1, 2, 3}) {
    SCOPED_TRACE(index);
    side_->ShowPermissionChooser();
    Pump();
    EXPECT_FALSE(::IsWindow(receiverChooser));
    auto* pop = static_cast<qevMeetingChatPopUp*>(side_->GetChatPopUp());
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->GetMode(), 0);
    if (index == 0) {
      EXPECT_EQ(Read(pop->GetOptionList()), (Entries{"T20008=0", "T20006=0", "T20036=0*", "T20037=0"}));
    }
    EXPECT_EQ(pop->GetOptionList()->GetCurSel(), side_->GetChatPermission());
    pop->GetOptionList()->SelectItem(index, true, true);
    Pump();
    Advance(20);
    EXPECT_EQ(side_->GetChatPermission(), index);
    EXPECT_EQ(popout_->GetChatPermission(), index);
  }
}

}  // namespace
}  // namespace chattest
