// The app object: its switches, its one custom scheme and the forwarding to its delegates.
#include "shared/renderer/client_app_renderer.h"

#include "cef/cef_test.h"
#include "shared/common/pump_hook.h"
#include "win32/user_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

std::vector<std::string> g_calls;

// A delegate that records its calls; handler and handled answer as configured.
class Recorder : public client::ClientAppRenderer::Delegate {
 public:
  void OnWebKitInitialized(CefRefPtr<client::ClientAppRenderer> app) override { Note("webkit", app); }
  void OnBrowserCreated(CefRefPtr<client::ClientAppRenderer> app, CefRefPtr<CefBrowser>,
                        CefRefPtr<CefDictionaryValue>) override {
    Note("created", app);
  }
  void OnBrowserDestroyed(CefRefPtr<client::ClientAppRenderer> app, CefRefPtr<CefBrowser>) override {
    Note("destroyed", app);
  }
  CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<client::ClientAppRenderer> app) override {
    Note("load", app);
    return load_handler;
  }
  void OnContextCreated(CefRefPtr<client::ClientAppRenderer> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                        CefRefPtr<CefV8Context>) override {
    Note("context", app);
  }
  void OnContextReleased(CefRefPtr<client::ClientAppRenderer> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                         CefRefPtr<CefV8Context>) override {
    Note("released", app);
  }
  void OnUncaughtException(CefRefPtr<client::ClientAppRenderer> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                           CefRefPtr<CefV8Context>, CefRefPtr<CefV8Exception>, CefRefPtr<CefV8StackTrace>) override {
    Note("exception", app);
  }
  void OnFocusedNodeChanged(CefRefPtr<client::ClientAppRenderer> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                            CefRefPtr<CefDOMNode>) override {
    Note("focus", app);
  }
  bool OnProcessMessageReceived(CefRefPtr<client::ClientAppRenderer> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                CefProcessId, CefRefPtr<CefProcessMessage>) override {
    Note("message", app);
    return handles;
  }

  std::string name;
  CefRefPtr<CefLoadHandler> load_handler;
  bool handles = false;
  static client::ClientAppRenderer* expected_app;

 private:
  void Note(const std::string& what, CefRefPtr<client::ClientAppRenderer> app) {
    EXPECT_EQ(app.get(), expected_app);
    g_calls.push_back(what + " " + name);
  }
  IMPLEMENT_REFCOUNTING(Recorder);
};
client::ClientAppRenderer* Recorder::expected_app = nullptr;

std::vector<CefRefPtr<Recorder>> g_delegates;  // in the app's order (by address)

class LoadHandler : public CefLoadHandler {
  IMPLEMENT_REFCOUNTING(LoadHandler);
};

}  // namespace

void client::ClientAppRenderer::CreateDelegates(DelegateSet& delegates) {
  g_delegates.clear();
  for (int i = 0; i < 3; ++i) g_delegates.push_back(new Recorder());
  std::sort(g_delegates.begin(), g_delegates.end(),
            [](const CefRefPtr<Recorder>& a, const CefRefPtr<Recorder>& b) {
              return static_cast<Delegate*>(a.get()) < static_cast<Delegate*>(b.get());
            });
  const char* names[] = {"a", "b", "c"};
  for (size_t i = 0; i < g_delegates.size(); ++i) {
    g_delegates[i]->name = names[i];
    delegates.insert(g_delegates[i].get());
  }
}

namespace {

std::vector<std::string> Argv(CefRefPtr<CefCommandLine> line) {
  std::vector<CefString> argv;
  line->GetArgv(argv);
  std::vector<std::string> out;
  for (size_t i = 1; i < argv.size(); ++i) out.push_back(argv[i].ToString());
  return out;
}

TEST(ClientAppRenderer, AppendsTheElevenSwitchesInOrderWhateverTheProcessType) {
  CefRefPtr<client::ClientAppRenderer> app = new client::ClientAppRenderer();
  const std::vector<std::string> expected = {
      "--single-process", "--lang=zh-CN", "--locale=zh-CN", "--disable-web-security", "--enable-media-stream",
      "--touch-events=enabled", "--force-device-scale-factor=1.000000", "--disable-gpu",
      "--disable-gpu-compositing", "--disable-gpu-vsync=gpu", "--log-severity=info"};
  for (const char* type : {"", "renderer", "gpu-process"}) {
    auto line = CefCommandLine::CreateCommandLine();
    app->OnBeforeCommandLineProcessing(type, line);
    EXPECT_EQ(Argv(line), expected) << type;
  }
}

// Each row in a process of its own: the scale is computed once per process.
TEST(ClientAppRenderer, ScaleSwitchFollowsTheDesktopDpiOnceAndKeepsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    UINT dpi;
    const char* value;
  } rows[] = {{96, "1.000000"},  {108, "1.000000"}, {109, "1.250000"}, {120, "1.250000"},
              {144, "1.500000"}, {192, "2.000000"}, {288, "3.000000"}};
  for (auto& r : rows) {
    EXPECT_EXIT(
        {
          auto monitors = qev::win32::desktop::defaultMonitors();
          monitors[0].dpi = r.dpi;
          qev::win32::desktop::setMonitors(monitors);
          CefRefPtr<client::ClientAppRenderer> app = new client::ClientAppRenderer();
          auto first = CefCommandLine::CreateCommandLine();
          app->OnBeforeCommandLineProcessing("", first);
          monitors[0].dpi = 144;  // a later change is not seen
          qev::win32::desktop::setMonitors(monitors);
          auto second = CefCommandLine::CreateCommandLine();
          app->OnBeforeCommandLineProcessing("", second);
          bool ok = first->GetSwitchValue("force-device-scale-factor") == r.value &&
                    second->GetSwitchValue("force-device-scale-factor") == r.value;
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << r.dpi;
  }
}

TEST(ClientAppRenderer, RegistersOnlyTheStandardSchemeQev) {
  CefRefPtr<client::ClientAppRenderer> app = new client::ClientAppRenderer();
  CefSchemeRegistrar registrar;
  app->OnRegisterCustomSchemes(&registrar);
  std::map<std::string, int> expected = {{"qev", CEF_SCHEME_OPTION_STANDARD}};
  EXPECT_EQ(cef_test::CustomSchemes(), expected);
  EXPECT_EQ(app->GetRenderProcessHandler().get(), static_cast<CefRenderProcessHandler*>(app.get()));
  EXPECT_FALSE(app->GetResourceBundleHandler());
  EXPECT_FALSE(app->GetBrowserProcessHandler());  // no external pump on the line
}

TEST(ClientAppRenderer, ForwardsToEveryDelegateOrStopsAtTheFirstAnswer) {
  CefRefPtr<client::ClientAppRenderer> app = new client::ClientAppRenderer();
  Recorder::expected_app = app.get();
  g_calls.clear();
  app->OnWebKitInitialized();
  app->OnBrowserCreated(nullptr, nullptr);
  app->OnBrowserDestroyed(nullptr);
  app->OnContextCreated(nullptr, nullptr, nullptr);
  app->OnContextReleased(nullptr, nullptr, nullptr);
  app->OnUncaughtException(nullptr, nullptr, nullptr, nullptr, nullptr);
  app->OnFocusedNodeChanged(nullptr, nullptr, nullptr);
  std::vector<std::string> every;
  for (const char* what : {"webkit", "created", "destroyed", "context", "released", "exception", "focus"})
    for (const char* who : {"a", "b", "c"}) every.push_back(std::string(what) + " " + who);
  EXPECT_EQ(g_calls, every);

  struct Row {
    std::vector<bool> offers;  // per delegate, in order
    std::vector<std::string> asked;
    int answer;  // index of the delegate whose answer comes back, -1 none
  } rows[] = {
      {{false, false, false}, {"a", "b", "c"}, -1},
      {{false, true, false}, {"a", "b"}, 1},
      {{false, true, true}, {"a", "b"}, 1},
      {{true, true, true}, {"a"}, 0},
  };
  for (auto& r : rows) {
    CefRefPtr<CefLoadHandler> handlers[3];
    for (int i = 0; i < 3; ++i) {
      handlers[i] = r.offers[size_t(i)] ? new LoadHandler() : nullptr;
      g_delegates[size_t(i)]->load_handler = handlers[i];
      g_delegates[size_t(i)]->handles = r.offers[size_t(i)];
    }
    std::vector<std::string> load_asked, message_asked;
    for (auto& who : r.asked) load_asked.push_back("load " + who), message_asked.push_back("message " + who);
    g_calls.clear();
    CefRefPtr<CefLoadHandler> got = app->GetLoadHandler();
    EXPECT_EQ(got.get(), r.answer < 0 ? nullptr : handlers[r.answer].get());
    EXPECT_EQ(g_calls, load_asked);
    g_calls.clear();
    EXPECT_EQ(app->OnProcessMessageReceived(nullptr, nullptr, PID_BROWSER, CefProcessMessage::Create("m")), r.answer >= 0);
    EXPECT_EQ(g_calls, message_asked);
  }
  for (auto& d : g_delegates) d->load_handler = nullptr;
}

int64_t g_pump_delay = -1;

TEST(ClientAppRenderer, UnderTheExternalPumpTheRuntimesWorkRequestsReachThePump) {
  // The process's line is the other cases' too: it goes back as it was.
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  std::vector<CefString> before;
  global->GetArgv(before);
  struct Restore {
    CefRefPtr<CefCommandLine> line;
    const std::vector<CefString>& argv;
    ~Restore() {
      std::vector<const char*> args;
      for (const CefString& a : argv) args.push_back(a.c_str());
      line->Reset();
      if (!args.empty()) line->InitFromArgv(static_cast<int>(args.size()), args.data());
    }
  } restore{global, before};
  global->AppendSwitch("external-message-pump");
  CefRefPtr<client::ClientAppRenderer> app = new client::ClientAppRenderer();
  CefRefPtr<CefBrowserProcessHandler> handler = app->GetBrowserProcessHandler();
  ASSERT_TRUE(handler);
  handler->OnScheduleMessagePumpWork(5);  // no pump yet: nowhere
  client::SetPumpWorkHook([](int64_t delay) { g_pump_delay = delay; });
  handler->OnScheduleMessagePumpWork(7);
  client::SetPumpWorkHook(nullptr);
  EXPECT_EQ(g_pump_delay, 7);
}

}  // namespace
