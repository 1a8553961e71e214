// Recording through the main window: status by role to the toolbars, the stay-or-leave prompt,
// the finished tip, the one-time transcript hint and failed operations.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/sdk_hooks.h>

#include "qevframe/message_widget.h"
#include "qevframe/recording.h"
#include "qevframe/tips.h"

using namespace maintest;

namespace {

class RecordingTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    AntiFraudConfig::GetInstance().SetPath((dir_ / "config_anti_fraud.ini").string());
    SetSelf(1);
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(1);
    ci->SetRecordStatus(0);
    ci->SetStayLeavePromptShown(false);
    ci->SetRecordFlagStatus(0);
    ci->SetRecordOperatorId("");
    RegisterDoubles();
    Make();
    Status("");
  }
  void TearDown() override {
    qev::sdk::SetHooks({});
    MainWidgetTest::TearDown();
  }
  // The service's record status as the hub reports it.
  static void Status(const std::string& s) {
    qev::sdk::Hooks hooks;
    hooks.recordInfoJson = [s] { return s.empty() ? std::string() : "{\"Status\":\"" + s + "\"}"; };
    qev::sdk::SetHooks(hooks);
  }
  void Event(const std::string& status, const std::string& extra = "none", const std::string& creator = "7") {
    Status(status == "stop" ? "" : status);
    main->OnRecordStatusChanged(status, extra, 0, 0, 0, creator);
  }
  bool PromptShown() {
    auto* p = main->GetRecordingStayLeave();
    return p && ::IsWindowVisible(p->GetHWND());
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
};

TEST_F(RecordingTest, StatusByRoleReachesTheToolbarsSynchronously) {
  struct Case {
    bool host;
    const char* status;
    int msg;  // 0: none
  };
  const Case cases[] = {{true, "recording", 132232}, {true, "pause", 132233}, {true, "stop", 132242},
                        {false, "recording", 132243}, {false, "stop", 132244}, {false, "pause", 132245},
                        {true, "other", 0},           {false, "other", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.host ? " host" : " member"));
    CommonInfo::GetInstance()->SetHostId(c.host ? 1 : 2);
    MsgRecorder rec({132232, 132233, 132242, 132243, 132244, 132245});
    main->OnRecordStatusChanged(c.status, "x", 0, 0, 0, "1");  // delivered before the call returns
    if (c.msg) {
      ASSERT_EQ(rec.got.size(), 1u);
      EXPECT_EQ(rec.got[0].id, c.msg);
    } else {
      EXPECT_TRUE(rec.got.empty());
    }
  }
}

TEST_F(RecordingTest, StayOrLeavePromptOncePerRecordingNeverForTheCreator) {
  CommonInfo::GetInstance()->SetHostId(2);
  Event("recording", "none", "1");  // the local user started it
  EXPECT_FALSE(PromptShown());
  Event("recording");
  EXPECT_TRUE(PromptShown());
  HWND first = main->GetRecordingStayLeave()->GetHWND();
  Event("recording");
  EXPECT_EQ(main->GetRecordingStayLeave()->GetHWND(), first);  // shown once
  // The stay button's message closes it.
  ::SendMessageW(main->GetHWND(), qev::frame::kMsgCloseStayLeave, 0, 0);
  Pump();
  EXPECT_FALSE(PromptShown());
  // A normal stop: next recording asks again.
  CommonInfo::GetInstance()->SetRecordOperatorId("7");
  Event("stop");
  EXPECT_FALSE(CommonInfo::GetInstance()->IsStayLeavePromptShown());
  Event("recording");
  EXPECT_TRUE(PromptShown());

  // The host resuming a paused recording is not asked; a member is.
  main->ShowRecordingStayLeaveWidget(false);
  Pump();
  CommonInfo::GetInstance()->SetStayLeavePromptShown(false);
  CommonInfo::GetInstance()->SetHostId(1);
  Event("pause");
  EXPECT_EQ(CommonInfo::GetInstance()->GetRecordStatus(), 2);
  Event("recording");
  EXPECT_FALSE(PromptShown());
  CommonInfo::GetInstance()->SetHostId(2);
  Event("pause");
  Event("recording");
  EXPECT_TRUE(PromptShown());
}

TEST_F(RecordingTest, StopsFinishedTipByOwnerAndTooShortToastForTheHostOnly) {
  struct Case {
    const char* name;
    bool host;
    const char* extra;
    const char* operatorId;
    int tipKind;  // 0: none
    bool toast;
  };
  const Case cases[] = {
      {"owner", false, "none", "1", 3, false},
      {"member", false, "none", "7", 2, false},
      {"too short, host", true, "durationTimeTooShort", "1", 0, true},
      {"too short, member", false, "durationTimeTooShort", "1", 0, false},
      {"other extra", true, "whatever", "1", 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DestroyAndDeleteWindow(main);
    RegisterDoubles();
    Make();
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(c.host ? 1 : 2);
    ci->SetRecordOperatorId(c.operatorId);
    ci->SetRecordStatus(1);
    ci->SetStayLeavePromptShown(true);
    Event("stop", c.extra);
    auto* tip = main->GetTopRightTips();
    if (c.tipKind) {
      ASSERT_NE(tip, nullptr);
      wchar_t name[64] = {};
      ::GetWindowTextW(tip->GetHWND(), name, 64);
      EXPECT_EQ(std::wstring(name), c.tipKind == 3 ? L"CreaterRecordFinish" : L"MemberRecordFinish");
      EXPECT_TRUE(::IsWindowVisible(tip->GetHWND()));
      AdvanceMs(5000);
      EXPECT_FALSE(::IsWindowVisible(tip->GetHWND()));
      EXPECT_FALSE(ci->IsStayLeavePromptShown());
      EXPECT_EQ(ci->GetRecordStatus(), 0);
    } else {
      EXPECT_EQ(tip, nullptr);
      // Nothing else changes: no status refresh, the flag stays.
      EXPECT_EQ(ci->GetRecordStatus(), 1);
      EXPECT_TRUE(ci->IsStayLeavePromptShown());
    }
    EXPECT_EQ(Toasts() == std::vector<std::wstring>{L"录制时间过短，录制失败"}, c.toast);
  }
}

TEST_F(RecordingTest, TranscriptHintOncePerInstallationThenTheStartPrompt) {
  CommonInfo::GetInstance()->SetRecordFlagStatus(1);
  qevUIMsgCenter::GetInstance().SendMsg(132231, nullptr, 0, true, 0);
  ASSERT_NE(main->GetTranscriptHint(), nullptr);
  EXPECT_EQ(main->GetStartRecordWidget(), nullptr);
  std::ifstream file(dir_ / "config_anti_fraud.ini");
  std::string all((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(all.find("LastSeenRecordTranscriptMinuteLaunchedLayoutTime"), std::string::npos);
  qevUIMsgCenter::GetInstance().SendMsg(132231, nullptr, 0, true, 0);
  ASSERT_NE(main->GetStartRecordWidget(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(main->GetStartRecordWidget()->GetHWND()));
  qevUIMsgCenter::GetInstance().SendMsg(132240, nullptr, 0, true, 0);
  ASSERT_NE(main->GetStopRecordWidget(), nullptr);
  EXPECT_EQ(::GetWindow(main->GetStopRecordWidget()->GetHWND(), GW_OWNER), ::GetAncestor(main->GetVideoViewHwnd(), GA_ROOT));
}

TEST_F(RecordingTest, FailedOperationsExplainedToTheHostOnly) {
  struct Case {
    bool host;
    int code, value;
    const char* op;
    bool shown;
  };
  const Case cases[] = {{true, 5100, 0, "pause", true}, {true, 5101, 0, "start", true}, {true, 5102, 0, "start", true},
                        {true, 5101, 0, "pause", false}, {true, 5100, 1, "start", false}, {false, 5100, 0, "start", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.op + " " + std::to_string(c.value));
    CommonInfo::GetInstance()->SetHostId(c.host ? 1 : 2);
    auto* before = main->GetTipsWidget();
    main->OnRecordOperationFailed(c.code, c.value, c.op);
    auto* tips = main->GetTipsWidget();
    if (!c.host) {
      EXPECT_EQ(tips, before);  // nothing for a member
      continue;
    }
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(::IsWindowVisible(tips->GetHWND()) != FALSE, c.shown);
  }
}

}  // namespace
