// Page calls answered through the whole bridge of the application's main window (renderer, client
// handler, message 9011, the dispatcher, the page action, the SDK's export and its event sink, the
// answer back to the page's callback), beside the same number of empty Runtime.evaluate round
// trips of the protocol (the floor). Prints both rates and their ratio.
//
// The call is "h5.joinmeeting": the recording SDK reports the join at once, so the answer comes
// back through the event sink as a real join's would. A second run asks "get.playoutVolume", whose
// answer is the volume the SDK reports inside the call.
#include "browser/main_context_impl.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "cef/cef_test.h"
#include "main_thread.h"
#include "qev/testsupport/temp_folder.h"
#include "qevsdk/qev_sdk_event.h"
#include "sdk_double.h"
#include "shared/renderer/client_app_renderer.h"

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

const char kPage[] = "<title>bench</title><p>bench</p>";
const int kCalls = qev::bench::RoundsInt(200, 20);

class Pages : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return new CefStreamResourceHandler("text/html",
                                        CefStreamReader::CreateForData(const_cast<char*>(kPage), std::strlen(kPage)));
  }
  IMPLEMENT_REFCOUNTING(Pages);
};

struct Setup {
  qev::testsupport::TempFolder root{"qev-bench-pagecall-"};
  client::MainContextImpl* context = nullptr;
  std::unique_ptr<MainThread> main;
  std::shared_ptr<client::RootWindow> window;
  CefRefPtr<CefBrowser> browser;

  Setup() {
    setenv("QEV_FOLDER_LOCAL_APPDATA", root.path().c_str(), 1);
    setenv("QEV_MODULE_DIR", (root.path().string() + "/").c_str(), 1);
    auto line = CefCommandLine::CreateCommandLine();
    line->InitFromString("BriskoMeeting");
    context = new client::MainContextImpl(line, true);
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    context->Initialize(CefMainArgs(), settings, new client::ClientAppRenderer(), nullptr);
    CefRegisterSchemeHandlerFactory("qev", "", new Pages());
    main = std::make_unique<MainThread>();
    window = main->On([&] {
      auto config = std::make_unique<client::RootWindowConfig>();
      config->window_name = "bench";
      config->url = "qev://localhost/bench.html";
      config->with_controls = false;
      config->bounds = CefRect(0, 0, 800, 600);
      return context->GetRootWindowManager()->CreateRootWindow(std::move(config));
    });
    for (int i = 0; i < 12000 && !browser; ++i) {
      browser = main->On([&] { return window->GetBrowser(); });
      if (!browser) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!browser || !cef_test::WaitForScript(browser, "document.readyState === 'complete'", 120000)) {
      std::fprintf(stderr, "page did not load\n");
      std::exit(1);
    }
    // The SDK started by the page; every join is reported joined at once.
    auto* win = static_cast<client::RootWindowWin*>(window.get());
    main->On([&] { win->HandleJsCallFunction(client::JsCallRecord{"h5.sdkinit", "{}", 1}); });
    sdk_double::SetJoinHook([](const char*) { sdk_double::Sink()->OnJoinedMeeting(); });
    // The SDK reports the asked volume inside the call (event 9), as the real one does.
    sdk_double::SetSettingHook([](const char* name, void*) {
      if (std::strcmp(name, "get.playoutVolume") != 0) return 0;
      DeviceVolumeReport report{};
      report.level = 42;
      std::strcpy(report.deviceId, "default");
      sdk_double::Sink()->OnMeetingEvent(kQevEventPlayoutVolume, &report);
      return 0;
    });
  }
  ~Setup() {
    sdk_double::Clear();
    main->On([&] { context->GetRootWindowManager()->CloseAllWindows(true); });
    window.reset();
    browser = nullptr;
    main->Join();
    main.reset();
    context->Shutdown();
    delete context;
    CefShutdown();
    unsetenv("QEV_FOLDER_LOCAL_APPDATA");
    unsetenv("QEV_MODULE_DIR");
  }
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_PageCallsThroughTheBridge(benchmark::State& state) {
  Setup& s = S();
  const std::string script = "(async () => { for (let i = 0; i < " + std::to_string(kCalls) +
                             "; i++) await new Promise((r) => CefWebInstance.call('h5.joinmeeting', {meetingNo: i}, r));"
                             " return 1; })()";
  for (auto _ : state) {
    std::string v;
    if (!cef_test::RunScript(s.browser, script, &v, 120000) || v != "1") state.SkipWithError("calls failed");
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
// A settings page asking the speaker's volume: the answer is the volume the SDK reported inside the
// call.
void BM_VolumeCallsThroughTheBridge(benchmark::State& state) {
  Setup& s = S();
  const std::string script = "(async () => { let v = ''; for (let i = 0; i < " + std::to_string(kCalls) +
                             "; i++) v = await new Promise((r) => CefWebInstance.call('get.playoutVolume',"
                             " {deviceId: 'default'}, r)); return v; })()";
  for (auto _ : state) {
    std::string v;
    if (!cef_test::RunScript(s.browser, script, &v, 120000) || v != "\"42\"") state.SkipWithError("calls failed");
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
void BM_EmptyEvaluateRoundTrips(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i)
      if (!cef_test::RunScript(s.browser, "0")) state.SkipWithError("evaluate failed");
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PageCallsThroughTheBridge)->Iterations(qev::bench::Rounds(5, 1))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VolumeCallsThroughTheBridge)->Iterations(qev::bench::Rounds(5, 1))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyEvaluateRoundTrips)->Iterations(qev::bench::Rounds(5, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    const double ours = rates_["BM_PageCallsThroughTheBridge"], peer = rates_["BM_EmptyEvaluateRoundTrips"];
    if (ours > 0 && peer > 0)
      qev::bench::Ratio("page calls answered: main window bridge %.2f/s, empty Runtime.evaluate %.2f/s, ratio %.2f\n", ours,
                  peer, ours / peer);
    const double volume = rates_["BM_VolumeCallsThroughTheBridge"];
    if (volume > 0 && peer > 0)
      qev::bench::Ratio("volume calls answered: main window bridge %.2f/s, empty Runtime.evaluate %.2f/s, ratio %.2f\n",
                  volume, peer, volume / peer);
  }

 private:
  std::map<std::string, double> rates_;
};

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
