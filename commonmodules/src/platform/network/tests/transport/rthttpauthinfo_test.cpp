// Credential sources: the dialog's texts and fields, parked askers told on the default network
// thread, the interrupt, credentials kept per address, and the upper-layer source with real threads
// and its time-out.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "rthttpauthinfo.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"
#include "win32/clock.h"
#include "win32/dialog_test.h"

namespace {

using Getter = CRtHttpAuthInfoGetterWin32;

class RecordingObserver : public IRtObserver {
 public:
  void OnObserve(const char* aTopic, void* aData) override {
    std::lock_guard<std::mutex> l(m);
    topics.push_back(aTopic);
    if (std::string(aTopic) == "AuthInfoGetter") {
      results.push_back(*static_cast<AuthInfoGetterResult*>(aData));
    } else {
      texts.push_back(static_cast<const char*>(aData));
    }
    onNetworkThread = CRtThreadManager::IsEqualCurrentThread(
        CRtThreadManager::Instance()->GetDefaultNetworkThread()->GetThreadId());
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(m);
    return topics.size();
  }
  std::mutex m;
  std::vector<std::string> topics;
  std::vector<AuthInfoGetterResult> results;
  std::vector<std::string> texts;
  std::atomic<bool> onNetworkThread{false};
};

struct DialogSeen {
  int id = 0;
  std::string show, realm;
  bool realmItem = false, domainItem = false;
};

class CredentialSourceTest : public ::testing::Test {
 protected:
  void TearDown() override { qev::win32::dialog::setPromptHandler(nullptr); }
  // Each dialog: record what it shows, then run aAnswer on it.
  void OnDialog(std::function<void(HWND)> aAnswer) {
    qev::win32::dialog::setPromptHandler([this, aAnswer](HWND dlg, int id) {
      char buf[256];
      seen_.id = id;
      GetDlgItemTextA(dlg, Getter::IDC_SHOW, buf, sizeof(buf));
      seen_.show = buf;
      seen_.realmItem = GetDlgItem(dlg, Getter::IDC_REALM) != nullptr;
      seen_.domainItem = GetDlgItem(dlg, Getter::IDC_DOMAIN) != nullptr;
      GetDlgItemTextA(dlg, Getter::IDC_REALM, buf, sizeof(buf));
      seen_.realm = buf;
      if (aAnswer) aAnswer(dlg);
    });
  }
  static void Type(HWND aDlg, const char* aDomain, const char* aUser, const char* aPassword, int aButton = IDOK) {
    if (aDomain) SetDlgItemTextA(aDlg, Getter::IDC_DOMAIN, aDomain);
    SetDlgItemTextA(aDlg, Getter::IDC_USER, aUser);
    SetDlgItemTextA(aDlg, Getter::IDC_PASSWORD, aPassword);
    qev::win32::dialog::pressButton(aDlg, aButton);
  }
  static HWND WaitForDialog() {
    HWND h = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
      auto open = qev::win32::dialog::openDialogs();
      h = open.empty() ? nullptr : open.front();
      return h != nullptr;
    })) << "no dialog opened";
    return h;
  }
  TestLog log_;
  DialogSeen seen_;
};

}  // namespace

TEST_F(CredentialSourceTest, DialogTextsAndFields) {
  struct Case {
    const char* show;
    int type;
    const char* domain;
    const char* user;
    int id;
    const char* shown;
    const char* realm;
    const char* name;  // user name handed back
  };
  const Case cases[] = {
      {"proxy:8080\ncorp", 0, nullptr, "bob", Getter::IDD_AUTH_BASIC, "proxy:8080", "corp", "bob"},
      {"proxy:8080", 0, nullptr, "bob", Getter::IDD_AUTH_BASIC, "proxy:8080", "", "bob"},
      {"proxy:8080\n", 1, "CORP", "alice", Getter::IDD_AUTH_NTLM, "proxy:8080\n", "", "CORP\\alice"},
      {"proxy:8080\n", 1, "", "alice", Getter::IDD_AUTH_NTLM, "proxy:8080\n", "", "alice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show);
    OnDialog([&](HWND dlg) { Type(dlg, c.domain, c.user, "pw"); });
    std::string user, password;
    EXPECT_EQ(1, Getter::Instance()->GetAuthInfoBlocked(c.show, c.type, user, password, nullptr));
    EXPECT_EQ(c.id, seen_.id);
    EXPECT_EQ(c.shown, seen_.show);
    EXPECT_EQ(c.realm, seen_.realm);
    EXPECT_EQ(c.type == 0, seen_.realmItem);
    EXPECT_EQ(c.type == 1, seen_.domainItem);
    EXPECT_EQ(c.name, user);
    EXPECT_EQ("pw", password);
  }
}

TEST_F(CredentialSourceTest, OkWithoutUserNameKeepsTheDialogOpen) {
  std::atomic<int> presses{0};
  OnDialog([&](HWND dlg) {
    qev::win32::dialog::pressButton(dlg, IDOK);  // empty name: ignored
    ++presses;
  });
  std::string user = "stale", password = "stale";
  std::thread answer([&] {
    HWND dlg = WaitForDialog();
    ASSERT_TRUE(WaitUntil([&] { return presses.load() == 1; }));
    Type(dlg, nullptr, "carol", "");
  });
  EXPECT_EQ(1, Getter::Instance()->GetAuthInfoBlocked("srv:80\nr", 0, user, password, nullptr));
  answer.join();
  EXPECT_EQ("carol", user);
  EXPECT_EQ("", password);
}

TEST_F(CredentialSourceTest, CancelAndNobodyToAskLeaveTheOutStringsEmpty) {
  // Credentials entered for this address before stay out of a cancelled request.
  OnDialog([&](HWND dlg) { Type(dlg, nullptr, "dave", "pw1"); });
  std::string user, password;
  ASSERT_EQ(1, Getter::Instance()->GetAuthInfoBlocked("cancel:80\nr", 0, user, password, nullptr));
  OnDialog([&](HWND dlg) { qev::win32::dialog::closeDialog(dlg); });
  EXPECT_EQ(2, Getter::Instance()->GetAuthInfoBlocked("cancel:80\nr", 0, user, password, nullptr));
  EXPECT_EQ("", user);
  EXPECT_EQ("", password);
  qev::win32::dialog::setPromptHandler(nullptr);
  EXPECT_EQ(4, Getter::Instance()->GetAuthInfoBlocked("cancel:80\nr", 0, user, password, nullptr));
  EXPECT_EQ("", user);
  EXPECT_EQ(1, log_.Count("CRtHttpAuthInfoGetterWin32::GetAuthInfoBlocked, nDlg=-1 err=1459"));
}

TEST_F(CredentialSourceTest, KeptCredentialsOnlyForTheirAddressAndRealm) {
  OnDialog([&](HWND dlg) { Type(dlg, nullptr, "erin", "pw2"); });
  std::string user, password;
  ASSERT_EQ(1, Getter::Instance()->GetAuthInfoBlocked("kept:80\nrealm", 0, user, password, nullptr));
  EXPECT_EQ(1, Getter::Instance()->GetAuthInfoBlocked("kept:80\nrealm", -1, user, password, nullptr));
  EXPECT_EQ("erin", user);
  EXPECT_EQ("pw2", password);
  EXPECT_EQ(4, Getter::Instance()->GetAuthInfoBlocked("other:80\nrealm", -1, user, password, nullptr));
  EXPECT_EQ("", user);
  EXPECT_EQ(4, Getter::Instance()->GetAuthInfoBlocked("kept:80\nother realm", -1, user, password, nullptr));
  EXPECT_EQ("", password);
}

TEST_F(CredentialSourceTest, ParkedAskersAreToldOnTheNetworkThread) {
  OnDialog(nullptr);  // the user answers later
  RecordingObserver owner, same, other;
  std::string user, password;
  auto first = std::async(std::launch::async, [&] {
    std::string u, p;
    int r = Getter::Instance()->GetAuthInfoBlocked("park:80\nr", 0, u, p, &owner);
    return std::make_pair(r, u);
  });
  HWND dlg = WaitForDialog();
  ASSERT_NE(nullptr, dlg);
  EXPECT_EQ(5, Getter::Instance()->GetAuthInfoBlocked("park:80\nr", 0, user, password, &same));
  EXPECT_EQ(5, Getter::Instance()->GetAuthInfoBlocked("elsewhere:80\nr", 0, user, password, &other));
  EXPECT_EQ(5, Getter::Instance()->GetAuthInfoBlocked("park:80\nr", 0, user, password, &same)) << "parked once";
  EXPECT_EQ(3, log_.Count("CRtHttpAuthInfoGetterWin32::DoGetAuthInfo_i, dialog is popuping"));
  Type(dlg, nullptr, "frank", "pw3");
  auto r = first.get();
  EXPECT_EQ(1, r.first);
  EXPECT_EQ("frank", r.second);
  ASSERT_TRUE(WaitUntil([&] { return same.Count() == 1 && other.Count() == 1; }));
  EXPECT_EQ(1, same.results[0].m_Result);
  EXPECT_EQ("frank", same.results[0].m_strUserName);
  EXPECT_EQ("pw3", same.results[0].m_strPassword);
  EXPECT_TRUE(same.onNetworkThread.load());
  EXPECT_EQ(4, other.results[0].m_Result) << "credentials for another address are not handed out";
  EXPECT_EQ("", other.results[0].m_strUserName);
  EXPECT_EQ("", other.results[0].m_strPassword);
  EXPECT_EQ(0u, owner.Count()) << "the asker that opened the dialog got its answer directly";
}

TEST_F(CredentialSourceTest, AnAnswerThatArrivesLateTellsOnlyThoseParkedOnItsDialog) {
  // The network thread is busy while the first dialog is cancelled, so that dialog's answer
  // reaches it only after a second dialog opened and an asker parked on that one.
  CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_EQ(RT_OK, net->GetEventQueue()->PostEvent(new NetworkEvent([released] { released.wait(); })));
  OnDialog([](HWND dlg) { qev::win32::dialog::closeDialog(dlg); });
  std::string user, password;
  ASSERT_EQ(2, Getter::Instance()->GetAuthInfoBlocked("late:80\nr", 0, user, password, nullptr));

  OnDialog(nullptr);
  RecordingObserver owner, parked;
  auto second = std::async(std::launch::async, [&] {
    std::string u, p;
    return Getter::Instance()->GetAuthInfoBlocked("late:80\nr", 0, u, p, &owner);
  });
  HWND dlg = WaitForDialog();
  ASSERT_NE(nullptr, dlg);
  EXPECT_EQ(5, Getter::Instance()->GetAuthInfoBlocked("late:80\nr", 0, user, password, &parked));
  release.set_value();
  RunOn(net, [] {});  // the first dialog's answer has been handled
  EXPECT_EQ(0u, parked.Count()) << "told the outcome of a dialog it did not wait for";

  Type(dlg, nullptr, "gina", "pw4");
  EXPECT_EQ(1, second.get());
  ASSERT_TRUE(WaitUntil([&] { return parked.Count() == 1; }));
  EXPECT_EQ(1, parked.results[0].m_Result);
  EXPECT_EQ("gina", parked.results[0].m_strUserName);
  EXPECT_EQ("pw4", parked.results[0].m_strPassword);
}

TEST_F(CredentialSourceTest, InterruptEndsOnlyTheOwnersDialogAndTellsTheParked) {
  OnDialog(nullptr);
  RecordingObserver owner, parked, stranger;
  auto first = std::async(std::launch::async, [&] {
    std::string u, p;
    return Getter::Instance()->GetAuthInfoBlocked("intr:80\nr", 0, u, p, &owner);
  });
  HWND dlg = WaitForDialog();
  ASSERT_NE(nullptr, dlg);
  std::string user, password;
  EXPECT_EQ(5, Getter::Instance()->GetAuthInfoBlocked("intr:80\nr", 0, user, password, &parked));
  Getter::Instance()->InterruptGetAuthInfoBlocked(&stranger);
  EXPECT_EQ(std::future_status::timeout, first.wait_for(std::chrono::milliseconds(50)))
      << "another asker's leaving keeps the dialog";
  EXPECT_TRUE(IsWindow(dlg));
  Getter::Instance()->InterruptGetAuthInfoBlocked(&owner);
  EXPECT_EQ(3, first.get());
  ASSERT_TRUE(WaitUntil([&] { return parked.Count() == 1; }));
  EXPECT_EQ(3, parked.results[0].m_Result);
  EXPECT_EQ("", parked.results[0].m_strUserName);
}

TEST_F(CredentialSourceTest, MissingTemplateFails) {
  Getter::Instance();  // registers the templates
  qev::win32::removeDialogTemplate(nullptr, Getter::IDD_AUTH_BASIC);
  OnDialog([](HWND dlg) { qev::win32::dialog::pressButton(dlg, IDCANCEL); });
  std::string user, password;
  EXPECT_EQ(4, Getter::Instance()->GetAuthInfoBlocked("tpl:80\nr", 0, user, password, nullptr));
  EXPECT_EQ(1, log_.Count("CRtHttpAuthInfoGetterWin32::GetAuthInfoBlocked, nDlg=-1 err=1814"));
  qev::win32::registerDialogTemplate(nullptr, Getter::IDD_AUTH_BASIC, "Authentication",
                                     {{Getter::IDC_SHOW, "Static"}, {Getter::IDC_REALM, "Static"},
                                      {Getter::IDC_USER, "Edit"}, {Getter::IDC_PASSWORD, "Edit"}});
}

namespace {
// Pumps the framework's main thread (this test thread) until aDone.
bool PumpMainUntil(const std::function<bool()>& aDone) {
  return WaitUntil([&] {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return aDone();
  });
}
}  // namespace

TEST_F(CredentialSourceTest, UpperLayerAnswersFromTheMainThread) {
  CRtThread* main = CRtThreadManager::Instance()->GetMainThread();
  ASSERT_NE(nullptr, main);
  ASSERT_TRUE(CRtThreadManager::IsEqualCurrentThread(main->GetThreadId())) << "the test thread is the main thread";
  CRtHttpAuthInfoGetterByUpperLayer* source = CRtHttpAuthInfoGetterByUpperLayer::Instance();
  RecordingObserver upper;
  source->SetUpperLayerObserver(&upper);
  auto asker = std::async(std::launch::async, [&] {
    std::string u, p;
    int r = source->GetAuthInfoBlocked("up:80\nr", 0, u, p, nullptr);
    return std::make_tuple(r, u, p);
  });
  ASSERT_TRUE(PumpMainUntil([&] { return upper.Count() == 1; }));
  EXPECT_EQ("HttpAuthInfoGetterByUpperLayer_g", upper.topics[0]);
  EXPECT_EQ("up:80\nr", upper.texts[0]);
  EXPECT_EQ(RT_OK, source->SetAuthInfo("gina", "pw4"));
  auto [r, u, p] = asker.get();
  EXPECT_EQ(1, r);
  EXPECT_EQ("gina", u);
  EXPECT_EQ("pw4", p);
  // On the main thread itself: the kept answer at once, for the same question only.
  std::string user, password;
  EXPECT_EQ(1, source->GetAuthInfoBlocked("up:80\nr", 0, user, password, nullptr));
  EXPECT_EQ(2, source->GetAuthInfoBlocked("down:80\nr", -1, user, password, nullptr));
  EXPECT_EQ("", user);

  // Withdrawn: the waiting asker returns and the layer hears "_i" on the network thread.
  auto asker2 = std::async(std::launch::async, [&] {
    std::string u2, p2;
    return source->GetAuthInfoBlocked("other:80\nr", 0, u2, p2, nullptr);
  });
  ASSERT_TRUE(PumpMainUntil([&] { return upper.Count() == 2; }));
  source->InterruptGetAuthInfoBlocked(nullptr);
  EXPECT_EQ(2, asker2.get()) << "no name for that question";
  ASSERT_TRUE(WaitUntil([&] { return upper.Count() == 3; }));
  EXPECT_EQ("HttpAuthInfoGetterByUpperLayer_i", upper.topics[2]);
  source->SetUpperLayerObserver(nullptr);
}

TEST_F(CredentialSourceTest, UpperLayerGivesUpAfterItsWaitOnTheProjectClock) {
  CRtHttpAuthInfoGetterByUpperLayer* source = CRtHttpAuthInfoGetterByUpperLayer::Instance();
  RecordingObserver upper;
  source->SetUpperLayerObserver(&upper);
  CRtHttpAuthInfoGetterByUpperLayer::SetWaitSeconds(120);
  std::future<int> asker;
  {
    qev::win32::clock::ManualScope manual;
    asker = std::async(std::launch::async, [&] {
      std::string u, p;
      return source->GetAuthInfoBlocked("late:80\nr", 0, u, p, nullptr);
    });
    ASSERT_TRUE(PumpMainUntil([&] { return upper.Count() == 1; }));
    EXPECT_EQ(std::future_status::timeout, asker.wait_for(std::chrono::milliseconds(50)));
    qev::win32::clock::advance(std::chrono::seconds(119));
    EXPECT_EQ(std::future_status::timeout, asker.wait_for(std::chrono::milliseconds(50)));
    qev::win32::clock::advance(std::chrono::seconds(2));
    EXPECT_EQ(4, asker.get());
  }
  // The layer answers the question that gave up after all: the answer is kept for that question,
  // and the next question, for another server, waits for its own answer.
  EXPECT_EQ(RT_OK, source->SetAuthInfo("late-user", "late-pw"));
  auto next = std::async(std::launch::async, [&] {
    std::string u, p;
    int r = source->GetAuthInfoBlocked("next:80\nr", 0, u, p, nullptr);
    return std::make_tuple(r, u, p);
  });
  ASSERT_TRUE(PumpMainUntil([&] { return upper.Count() == 2; }));
  EXPECT_EQ(std::future_status::timeout, next.wait_for(std::chrono::milliseconds(50))) << "answered by the late answer";
  EXPECT_EQ(RT_OK, source->SetAuthInfo("next-user", "next-pw"));
  auto [r, u, p] = next.get();
  EXPECT_EQ(1, r);
  EXPECT_EQ("next-user", u);
  EXPECT_EQ("next-pw", p);
  source->SetUpperLayerObserver(nullptr);
}

// The dialog's outcome is being told to the parked askers on the network thread when another
// thread takes one of them off (an asker going away): the removal waits for the telling, so that
// no asker hears anything once its removal has returned.
TEST_F(CredentialSourceTest, AnAskerTakenOffWhileTheOutcomeIsToldHearsNothingAfterwards) {
  // The first parked asker holds the telling until the test lets it go on.
  class HoldingObserver : public RecordingObserver {
   public:
    void OnObserve(const char* aTopic, void* aData) override {
      RecordingObserver::OnObserve(aTopic, aData);
      entered.set_value();
      gate.wait();
    }
    std::promise<void> entered;
    std::shared_future<void> gate;
  };
  class LateObserver : public RecordingObserver {
   public:
    void OnObserve(const char* aTopic, void* aData) override {
      if (removed) ++late;
      RecordingObserver::OnObserve(aTopic, aData);
    }
    std::atomic<bool> removed{false};
    std::atomic<int> late{0};
  };
  OnDialog(nullptr);
  std::promise<void> go;
  RecordingObserver owner;
  HoldingObserver first;
  first.gate = go.get_future().share();
  LateObserver second;
  auto asking = std::async(std::launch::async, [&] {
    std::string u, p;
    return Getter::Instance()->GetAuthInfoBlocked("off:80\nr", 0, u, p, &owner);
  });
  HWND dlg = WaitForDialog();
  ASSERT_NE(nullptr, dlg);
  std::string user, password;
  ASSERT_EQ(5, Getter::Instance()->GetAuthInfoBlocked("off:80\nr", 0, user, password, &first));
  ASSERT_EQ(5, Getter::Instance()->GetAuthInfoBlocked("off:80\nr", 0, user, password, &second));
  Type(dlg, nullptr, "hal", "pw5");
  EXPECT_EQ(1, asking.get());
  first.entered.get_future().wait();
  std::thread leaving([&] {
    Getter::Instance()->InterruptGetAuthInfoBlocked(&second);
    second.removed = true;
  });
  EXPECT_TRUE(WaitUntil([&] {
    return second.removed.load() ||
           log_.Count("CRtHttpAuthInfoGetterWin32::RemoveWaitingObserver, waits for the answer being told") == 1;
  }));
  go.set_value();
  leaving.join();
  RunOn(CRtThreadManager::Instance()->GetDefaultNetworkThread(), [] {});
  EXPECT_EQ(0, second.late.load()) << "told after its removal had returned";
  EXPECT_EQ(1u, first.Count());
}

// The layer above withdraws (SetUpperLayerObserver(nullptr), before it goes) while a question to it
// still waits in the main thread's queue: the question reaches nobody.
TEST_F(CredentialSourceTest, AnUpperLayerThatWithdrewHearsNoQuestionStillQueued) {
  CRtThread* main = CRtThreadManager::Instance()->GetMainThread();
  ASSERT_NE(nullptr, main);
  CRtHttpAuthInfoGetterByUpperLayer* source = CRtHttpAuthInfoGetterByUpperLayer::Instance();
  RecordingObserver upper;
  source->SetUpperLayerObserver(&upper);
  auto asker = std::async(std::launch::async, [&] {
    std::string u, p;
    return source->GetAuthInfoBlocked("gone:80\nr", 0, u, p, nullptr);
  });
  // The main thread pumps nothing until the question is queued.
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("CRtHttpAuthInfoGetterByUpperLayer::GetAuthInfoBlocked, waits for the layer above") == 1; }));
  source->SetUpperLayerObserver(nullptr);
  source->InterruptGetAuthInfoBlocked(nullptr);
  EXPECT_EQ(2, asker.get());
  std::atomic<bool> after{false};
  ASSERT_EQ(RT_OK, main->GetEventQueue()->PostEvent(new NetworkEvent([&] { after = true; })));
  ASSERT_TRUE(PumpMainUntil([&] { return after.load(); }));
  RunOn(CRtThreadManager::Instance()->GetDefaultNetworkThread(), [] {});
  EXPECT_EQ(0u, upper.Count()) << "told after it withdrew";
}
