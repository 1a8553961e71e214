// View frames and overlays: the collection's broadcasts, filling overlay items (with the sharing
// user substituted), marks, hover and member menu states, and the focus button's background.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/window_helpers.h>

#include <filesystem>
#include <fstream>

#include "qevframe/kit_controls.h"
#include "qevframe/view_frame.h"

using namespace frametest;

namespace {

// ---- the collection ----

class RecordingFrame : public qevBaseViewFrame {
 public:
  std::vector<std::string> got;
  std::vector<uint64_t> speakers;
  void UpdateActiveSpeakers(std::vector<uint64_t> s) override {
    speakers = s;
    got.push_back("speakers:" + std::to_string(s.size()));
  }
  void OnUserJoined(const MemberInfo& m) override { got.push_back("joined:" + std::to_string(m.Id)); }
  void UserLeave(uint64_t id) override { got.push_back("leave:" + std::to_string(id)); }
  void onUpdateMeetingHostFlag(uint64_t a, uint64_t b) override { got.push_back("host:" + std::to_string(a) + ">" + std::to_string(b)); }
  void UpdateUserVideoStates(uint64_t id, bool o) override { got.push_back("video:" + std::to_string(id) + (o ? "+" : "-")); }
  void UpdateUserAudioStates(uint64_t id, bool o) override { got.push_back("audio:" + std::to_string(id) + (o ? "+" : "-")); }
  void UpdateUserAudioLevels(const qevAudioLevelRecord* r, int n) override { got.push_back("levels:" + std::to_string(n) + ":" + std::to_string(r[0].level)); }
  void UpdateUserName(uint64_t id, const std::string& n) override { got.push_back("name:" + std::to_string(id) + ":" + n); }
  void UpdateUserNetWorkQuality(const qevNetworkQualityRecord* r, int n) override { got.push_back("quality:" + std::to_string(n) + ":" + std::to_string(r[0].quality)); }
  void SubscribeUserShare(uint64_t id, int s, bool wb) override { got.push_back("share:" + std::to_string(id) + ":" + std::to_string(s) + (wb ? "wb" : "")); }
  void UpdateMainVideoUser(uint64_t id) override { got.push_back("main:" + std::to_string(id)); }
  void UpdateSpeakerViewUser(uint64_t id) override { got.push_back("speakerview:" + std::to_string(id)); }
  void OnMemeberLists(const std::vector<MemberInfo>& m) override { got.push_back("list:" + std::to_string(m.size())); }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"<Window/>"; }
};

TEST(ViewFrameCollectionTest, EveryBroadcastReachesEveryFrameAndUnknownRemovalReturnsZero) {
  RecordingFrame a, b, c;
  qevBaseViewFrameCollection col;
  col.AddViewFrame(&a);
  col.AddViewFrame(&b);
  col.AddViewFrame(&b);  // once only
  col.AddViewFrame(&c);
  EXPECT_EQ(col.Size(), 3u);
  EXPECT_EQ(col.RemoveViewFrame(&c), 1u);
  EXPECT_EQ(col.RemoveViewFrame(&c), 0u);
  MemberInfo m;
  m.Id = 7;
  qevAudioLevelRecord levels[2] = {{7, 55, 0}, {8, 10, 0}};
  qevNetworkQualityRecord quality[1] = {{7, 3, 0}};
  col.UpdateActiveSpeakers({});
  col.OnMemeberLists({m, m});
  col.OnUserJoined(m);
  col.UserLeave(7);
  col.onUpdateMeetingHostFlag(1, 2);
  col.UpdateUserVideoStates(7, true);
  col.UpdateUserAudioStates(7, false);
  col.UpdateUserAudioLevels(levels, 2);
  col.UpdateUserName(7, "Ann");
  col.UpdateUserNetWorkQuality(quality, 1);
  col.SubscribeUserShare(7, 1, true);
  col.UpdateMainVideoUser(7);
  col.UpdateSpeakerViewUser(0);
  const std::vector<std::string> expected = {"speakers:0", "list:2", "joined:7", "leave:7", "host:1>2", "video:7+",
                                             "audio:7-", "levels:2:55", "name:7:Ann", "quality:1:3", "share:7:1wb",
                                             "main:7", "speakerview:0"};
  EXPECT_EQ(a.got, expected);
  EXPECT_EQ(b.got, expected);
  EXPECT_TRUE(c.got.empty());
  col.UpdateActiveSpeakers({3, 4});
  a.speakers.push_back(9);  // each frame has its own copy
  EXPECT_EQ(b.speakers, (std::vector<uint64_t>{3, 4}));
}

// ---- the overlay base ----

class FakeItem : public DuiLib::CContainerUI, public qevShadeItemApi {
 public:
  LPCTSTR GetClass() const override { return L"VideoShadeItem"; }
  LPVOID GetInterface(LPCTSTR name) override {
    if (std::wstring(name) == L"ShadeItem") return static_cast<qevShadeItemApi*>(this);
    return CContainerUI::GetInterface(name);
  }
  uint64_t GetUserId() override { return userId; }
  void SetUserId(uint64_t id) override { userId = id; }
  void SetUserName(const std::string& n) override {
    if (!locked) name = n;
  }
  void SetTerminalType(const std::string& t) override { type = t; }
  void SetTerminalModel(const std::string& m) override { model = m; }
  void SetAudioOpen(bool o) override { audio = o; }
  void SetVideoOpen(bool o) override { video = o; }
  void SetHostMarkVisible(bool v) override { host = v; }
  void SetSpeakerMarkVisible(bool v) override { speaker = v; }
  void SetNetworkQuality(int q) override { quality = q; }
  void SetCancelFocusVisible(bool v) override { cancelFocus = v; }
  void SetCancelSelectVisible(bool v) override { cancelSelect = v; }
  void SetShareMark(int s) override { share = s; }
  void SetFocusMarkVisible(bool v) override { focus = v; }
  void SetOnline(bool o) override {
    if (!locked) online = o;
  }
  void SetSpeakingBorder(bool on) override { speaking = on; }
  void SetAudioLevel(int l) override { level = l; }
  void SetTextLocked(bool l) override { locked = l; }
  void SetFixedName(const std::string& t) override {
    name = t;
    fixed = t;
  }
  void ShowMoreMenuButton(bool v) override { more = v; }
  bool IsGalleryMainItem() override { return kind == 1; }
  bool IsTabFrameItem() override { return kind == 2; }
  bool IsCompactWindowItem() override { return kind == 3; }

  uint64_t userId = 0;
  std::string name = "untouched", fixed, type, model;
  bool audio = false, video = false, host = false, speaker = false, cancelFocus = true, cancelSelect = true;
  bool focus = false, online = false, speaking = true, locked = false, more = false;
  int quality = -1, share = -1, level = -1, kind = 0;
};

class FakeMenu final : public qev::frame::MemberMenuApi {
 public:
  explicit FakeMenu(bool* destroyed) : destroyed_(destroyed) {}
  HWND GetMenuHwnd() override { return nullptr; }
  void SetMenuMode(int m) override { calls.push_back("mode:" + std::to_string(m)); }
  void SetAnchorRect(const RECT& rc) override { anchor = rc; }
  void SetUserId(uint64_t id) override { calls.push_back("user:" + std::to_string(id)); }
  void SetTerminalType(const std::string& t) override { calls.push_back("type:" + t); }
  void SetTerminalModel(const std::string& m) override { calls.push_back("model:" + m); }
  void BuildMenuItems() override { calls.push_back("build"); }
  void RestartTimer(int ms) override { calls.push_back("timer:" + std::to_string(ms)); }
  void Destroy() override {
    *destroyed_ = true;
    delete this;
  }
  std::vector<std::string> calls;
  RECT anchor{};

 private:
  bool* destroyed_;
};

class TestShader : public CBaseShader {
 public:
  explicit TestShader(IQevMainWindow* main) : CBaseShader(main) {}
  DuiLib::CControlUI* FindItemUnderCursor(uint64_t userId) override {
    POINT pt{};
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    for (auto* item : m_items) {
      RECT rc = item->GetPos();
      auto* api = ShadeItemOf(item);
      if (item->IsVisible() && api && api->GetUserId() == userId && pt.x >= rc.left && pt.x < rc.right &&
          pt.y >= rc.top && pt.y < rc.bottom)
        return item;
    }
    return nullptr;
  }
  HWND GetHWND() override { return m_hWnd; }
  FakeItem* Add(uint64_t user, RECT rc) {
    auto* item = CreateShadeItem();
    static_cast<DuiLib::CContainerUI*>(m_pm.GetRoot())->Add(item);
    auto* f = static_cast<FakeItem*>(item);
    f->userId = user;
    item->SetFixedXY({rc.left, rc.top});
    item->SetFixedWidth(rc.right - rc.left);
    item->SetFixedHeight(rc.bottom - rc.top);
    m_pm.UpdateLayout();
    return f;
  }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return LR"(<Window size="800,600"><HorizontalLayout name="root"/></Window>)"; }
  void InitWindow() override { CreateMemberMenu(); }
  LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_TIMER && w == kHoverTimer) {
      OnHoverTimer();
      return 0;
    }
    return CBaseShader::HandleMessage(m, w, l);
  }
};

constexpr uint64_t kSelf = 1, kAlice = 2, kSharer = 3;

class ShaderTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The overlay item's own layout belongs to the video gallery: a small fixture here.
    skin_ = std::filesystem::path(::testing::TempDir()) / ("frame_shade_" + std::to_string(::getpid()));
    std::filesystem::create_directories(skin_ / "skin/layout");
    std::ofstream(skin_ / "skin/layout/video_shade_item_frame.xml")
        << R"(<VideoShadeItem name="item" float="true"><Button name="btn_more_menu" width="24" height="24"/></VideoShadeItem>)";
    DuiLib::CPaintManagerUI::SetResourcePath(skin_.wstring().c_str());
    qev::frame::FrameHooks h;
    h.createControl = [](const std::wstring& cls) -> DuiLib::CControlUI* {
      return cls == L"VideoShadeItem" ? new FakeItem : nullptr;
    };
    h.createMemberMenu = [this](HWND) -> qev::frame::MemberMenuApi* { return menu = new FakeMenu(&menuDestroyed); };
    qev::frame::SetFrameHooks(h);
    main = std::make_unique<FakeMainWindow>();
    SetSelf(kSelf);
    auto& a = main->AddMember(kAlice, "Alice");
    a.Platform = "windows";
    a.StreamVersion = "dh4.0";
    a.VideoOpen = 1;
    main->AddMember(kSharer, "Sharer");
    shader = new TestShader(main.get());
    ASSERT_NE(shader->Create(main->hwnd, L"overlay", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 600), nullptr);
    ::MoveWindow(shader->GetHWND(), 0, 0, 800, 600, FALSE);
    shader->m_pm.UpdateLayout();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(shader);
    EXPECT_TRUE(menuDestroyed);
    main.reset();
    std::error_code ec;
    std::filesystem::remove_all(skin_, ec);
    FrameTest::TearDown();
  }
  void Report(uint64_t user, HWND from) {
    qevUIMsgCenter::GetInstance().SendMsg(132100, &user, reinterpret_cast<intptr_t>(from), true, 0);
  }

  std::filesystem::path skin_;
  std::unique_ptr<FakeMainWindow> main;
  TestShader* shader = nullptr;
  FakeMenu* menu = nullptr;
  bool menuDestroyed = false;
};

TEST_F(ShaderTest, FillsAnItemForItsUserWithMarks) {
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kAlice);
  ci->SetMainVideoUserId(kAlice);
  auto* item = shader->Add(0, {0, 0, 10, 10});
  shader->_ShowVideoItem(item, kAlice, 10, 20, 330, 200, 2);
  EXPECT_EQ(item->userId, kAlice);
  EXPECT_EQ(item->name, "Alice");
  EXPECT_EQ(item->model, "dh4.0");
  EXPECT_EQ(item->type, "windows");
  EXPECT_TRUE(item->audio);
  EXPECT_TRUE(item->video);
  EXPECT_TRUE(item->host);
  EXPECT_FALSE(item->speaker);
  EXPECT_TRUE(item->focus);
  EXPECT_EQ(item->quality, 2);
  EXPECT_EQ(item->share, 4);
  EXPECT_FALSE(item->cancelFocus);
  EXPECT_FALSE(item->cancelSelect);
  EXPECT_TRUE(item->online);
  EXPECT_FALSE(item->speaking);
  EXPECT_FALSE(item->locked);
  EXPECT_EQ(item->GetFixedXY().cx, 10);
  EXPECT_EQ(item->GetFixedWidth(), 320);
  EXPECT_EQ(item->GetFixedHeight(), 180);
  EXPECT_TRUE(log_.Has("[ShowItemInfo]  ItemName:Alice  ItemUserId:2  Rect[10,20,330,200]", qevlog::info));
  ci->SetWirelessScreenMode(1);
  shader->_ShowVideoItem(item, kAlice, 10, 20, 330, 200, 2);
  EXPECT_FALSE(item->IsVisible());
}

TEST_F(ShaderTest, SharingUserReplacesTheBigPictureUserUnderTheFiveConditions) {
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* name;
    uint64_t big;
    int kind;
    uint64_t sharer;  // 0: nobody
    bool whiteboard;
    bool dual;
    bool substituted;
  } cases[] = {
      {"all hold", kAlice, 0, kSharer, false, false, true},
      {"tab item with any big picture", kSelf, 2, kSharer, false, false, true},
      {"not the big picture user", kSelf, 0, kSharer, false, false, false},
      {"the local user shares", kAlice, 0, kSelf, false, false, false},
      {"a whiteboard", kAlice, 0, kSharer, true, false, false},
      {"a gallery item", kAlice, 1, kSharer, false, false, false},
      {"a compact item", kAlice, 3, kSharer, false, false, false},
      {"two displays on two monitors", kAlice, 0, kSharer, false, true, false},
  };
  auto two = desktop::defaultMonitors();
  desktop::Monitor second;
  second.rcMonitor = {1920, 0, 3840, 1080};
  second.rcWork = second.rcMonitor;
  two.push_back(second);
  desktop::setMonitors(two);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ci->SetBigPictureUserId(c.big);
    ci->SetShareUserId(c.sharer);
    ci->SetShareState(c.sharer ? 0 : 4);
    ci->SetWhiteboardShare(c.whiteboard);
    ci->SetDualDisplay(c.dual);
    auto* item = shader->Add(0, {0, 0, 10, 10});
    item->kind = c.kind;
    shader->_ShowVideoItem(item, kAlice, 0, 0, 100, 100, 4);
    EXPECT_EQ(item->userId, c.substituted ? kSharer : kAlice);
    EXPECT_EQ(item->locked, c.substituted);
  }
  ci->SetDualDisplay(false);
}

TEST_F(ShaderTest, SharedContentNamesByShareStateAndLength) {
  auto ci = CommonInfo::GetInstance();
  ci->SetBigPictureUserId(kAlice);
  ci->SetShareUserId(kSharer);
  struct Case {
    std::string sharerName;
    int state;
    std::string shown, fixed;
    bool video;
  } cases[] = {
      {"Abcde", 0, "AbcdeT364", "", true},
      {"Abcdefghi", 0, "Abcde...T364", "", true},
      {"Abcdefghi", 2, "Abcde...T364", "", true},
      {"Abcdefghi", 1, "Abcde...T364", "Abcde...T364", false},
      {"Abcde", 1, "AbcdeT364", "AbcdeT364", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.sharerName + " " + std::to_string(c.state));
    main->members->FindUser(kSharer)->Name = c.sharerName;
    main->members->FindUser(kSharer)->VideoOpen = 0;
    ci->SetShareState(c.state);
    auto* item = shader->Add(0, {0, 0, 10, 10});
    shader->_ShowVideoItem(item, kAlice, 0, 0, 100, 100, 4);
    EXPECT_EQ(item->name, c.shown);  // with a fixed name the label shows it over "T363"
    EXPECT_EQ(item->fixed, c.fixed);
    EXPECT_EQ(item->video, c.video);
    EXPECT_TRUE(item->locked);
    EXPECT_EQ(item->share, c.state);
    item->SetUserName("later");  // the lock keeps the name
    EXPECT_EQ(item->name, c.shown);
  }
  EXPECT_TRUE(log_.Has("isSharingContent true, set display userInfo from:2, to sharingUserId:3", qevlog::info));
}

TEST_F(ShaderTest, AnUnknownMemberLeavesTheItemAsItWas) {
  auto* item = shader->Add(0, {0, 0, 10, 10});
  shader->_ShowVideoItem(item, 999, 5, 5, 50, 50, 1);
  EXPECT_EQ(item->name, "untouched");
  EXPECT_EQ(item->quality, -1);
  EXPECT_TRUE(log_.Has("not found user info by id: 999", qevlog::error));
  log_.Clear();
  shader->_ShowUserItem(item, 999, 5, 5, 50, 50, 1);
  EXPECT_EQ(item->name, "untouched");
  EXPECT_FALSE(log_.Has("not found"));
  // _ShowUserItem: exactly the user, video always on, no log.
  CommonInfo::GetInstance()->SetBigPictureUserId(kAlice);
  CommonInfo::GetInstance()->SetShareUserId(kSharer);
  CommonInfo::GetInstance()->SetShareState(0);
  main->members->FindUser(kAlice)->VideoOpen = 0;
  shader->_ShowUserItem(item, kAlice, 5, 5, 50, 50, 1);
  EXPECT_EQ(item->userId, kAlice);
  EXPECT_TRUE(item->video);
  EXPECT_FALSE(log_.Has("[ShowItemInfo]"));
}

TEST_F(ShaderTest, HoverShowsTheButtonUntilTheCursorLeavesOrAnotherOverlayReports) {
  auto* a = shader->Add(kAlice, {0, 0, 200, 150});
  auto* b = shader->Add(kSharer, {300, 0, 500, 150});
  ::SetCursorPos(50, 50);
  Report(kAlice, shader->GetHWND());
  EXPECT_TRUE(a->more);
  EXPECT_EQ(shader->HoveredItem(), a);
  AdvanceMs(100, 100);  // still inside: kept
  EXPECT_TRUE(a->more);
  ::SetCursorPos(350, 50);
  Report(kSharer, shader->GetHWND());
  EXPECT_FALSE(a->more);
  EXPECT_TRUE(b->more);
  ::SetCursorPos(700, 500);  // outside every item: the timer hides it
  AdvanceMs(100, 100);
  EXPECT_FALSE(b->more);
  EXPECT_EQ(shader->HoveredItem(), nullptr);
  EXPECT_FALSE(::KillTimer(shader->GetHWND(), CBaseShader::kHoverTimer));
  // A tile of another overlay reports the cursor.
  ::SetCursorPos(50, 50);
  Report(kAlice, shader->GetHWND());
  EXPECT_TRUE(a->more);
  Report(kAlice, main->hwnd);
  EXPECT_FALSE(a->more);
  EXPECT_EQ(shader->HoveredItem(), nullptr);
  // Ignored: an unknown member, user id 0, a hidden overlay.
  Report(4242, shader->GetHWND());
  Report(0, shader->GetHWND());
  ::ShowWindow(shader->GetHWND(), SW_HIDE);
  Report(kAlice, shader->GetHWND());
  EXPECT_FALSE(a->more);
}

TEST_F(ShaderTest, AnOpenMemberMenuBlocksHoverUntilItCloses) {
  auto* a = shader->Add(kAlice, {0, 0, 200, 150});
  ::SetCursorPos(50, 50);
  Report(kAlice, shader->GetHWND());
  ASSERT_NE(menu, nullptr);
  auto* more = a->GetItemAt(0);
  shader->ShowMemberMenu(more);
  EXPECT_EQ(menu->calls, (std::vector<std::string>{"mode:1", "user:2", "type:windows", "model:dh4.0", "build", "timer:10"}));
  EXPECT_EQ(menu->anchor.left, more->GetPos().left);  // the overlay is at the screen origin
  EXPECT_EQ(shader->MenuItem(), a);
  EXPECT_EQ(shader->HoveredItem(), nullptr);
  EXPECT_TRUE(a->more);  // stays while the menu is open
  Report(kAlice, shader->GetHWND());
  EXPECT_EQ(shader->HoveredItem(), nullptr);
  ::SetCursorPos(700, 500);
  AdvanceMs(200, 100);
  EXPECT_TRUE(a->more);
  qevUIMsgCenter::GetInstance().SendMsg(132139, nullptr, 0, true, 0);
  EXPECT_EQ(shader->MenuItem(), nullptr);
  EXPECT_FALSE(a->more);
}

TEST_F(ShaderTest, MarksLevelsAndQualitiesGoToTheItemsOfTheirUsers) {
  auto* a = shader->Add(kAlice, {0, 0, 100, 100});
  auto* b = shader->Add(kSharer, {100, 0, 200, 100});
  auto ci = CommonInfo::GetInstance();
  ci->SetShareUserId(kSharer);
  ci->SetShareState(2);
  ci->SetSpeakerViewUserId(kAlice);
  ci->SetMainVideoUserId(kSharer);
  auto& center = qevUIMsgCenter::GetInstance();
  center.SendMsg(132113, nullptr, 0, true, 0);
  center.SendMsg(132173, nullptr, 0, true, 0);
  center.SendMsg(132172, nullptr, 0, true, 0);
  EXPECT_EQ(a->share, 4);
  EXPECT_EQ(b->share, 2);
  EXPECT_TRUE(a->speaker);
  EXPECT_FALSE(b->speaker);
  EXPECT_FALSE(a->focus);
  EXPECT_TRUE(b->focus);
  qevAudioLevelRecord levels[] = {{kSharer, 70, 0}, {999, 5, 0}};
  center.SendMsg(132263, levels, 2, true, 0);
  EXPECT_EQ(a->level, -1);
  EXPECT_EQ(b->level, 70);
  qevNetworkQualityRecord q[] = {{kAlice, 1, 0}};
  center.SendMsg(132264, q, 0, true, 0);  // a count of 0 is ignored
  EXPECT_EQ(a->quality, -1);
  center.SendMsg(132264, nullptr, 1, true, 0);
  center.SendMsg(132264, q, 1, true, 0);
  EXPECT_EQ(a->quality, 1);
  EXPECT_EQ(b->quality, -1);
}

TEST_F(ShaderTest, WithoutAMainWindowTheOverlayAsksForIt) {
  TestShader asking(nullptr);  // 132097 answered by the fake main window
  auto* item = static_cast<FakeItem*>(asking.CreateShadeItem());
  ASSERT_NE(item, nullptr);
  asking._ShowUserItem(item, kAlice, 0, 0, 10, 10, 1);
  EXPECT_EQ(item->name, "Alice");
  delete item;
}

TEST(FocusButtonTest, BorderRoundWithHashPaintsAFilledRoundedRectangleOfHalfTheRadius) {
  CFocusButton b;
  b.SetAttribute(L"border_round", L"#12");
  b.SetAttribute(L"bkcolor", L"#FF336699");
  b.SetPos({10, 10, 110, 50});
  EXPECT_EQ(b.GetFocusBorderRound(), 12);
  DuiLib::CRecordingCanvas canvas;
  b.PaintBkColor(canvas);
  auto ops = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].rx, 6);
  EXPECT_EQ(ops[0].ry, 6);
  EXPECT_EQ(ops[0].color, 0xFF336699u);
  EXPECT_EQ(ops[0].rc.right, 109);
  EXPECT_EQ(ops[0].rc.bottom, 49);
}

}  // namespace
