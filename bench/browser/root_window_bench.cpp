// Opening the start page in a root window of the application (manager, native window, browser
// view, request context, the handler's load-end work) until its load has finished, beside creating
// a bare browser on the same page over the protocol and waiting for its load end (the floor).
// Prints both rates and their ratio.
#include "browser/main_context_impl.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "browser/scheme_test.h"
#include "main_thread.h"
#include "qev/testsupport/temp_folder.h"
#include "shared/renderer/client_app_renderer.h"

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;

const char kStartPage[] = "qev://localhost/dist/index.html";

// Counts finished loads of root windows and of bare browsers.
std::mutex g_m;
std::condition_variable g_cv;
int g_loads = 0;
int g_closed = 0;
void Count(int& what) {
  std::lock_guard<std::mutex> lock(g_m);
  ++what;
  g_cv.notify_all();
}
bool WaitAbove(int& what, int before) {
  std::unique_lock<std::mutex> lock(g_m);
  return g_cv.wait_for(lock, std::chrono::seconds(120), [&] { return what > before; });
}
int Now(int& what) {
  std::lock_guard<std::mutex> lock(g_m);
  return what;
}

class TimedRootWindow : public client::RootWindowWin {
 public:
  void OnSetLoadingState(bool is_loading, bool back, bool forward) override {
    RootWindowWin::OnSetLoadingState(is_loading, back, forward);
    if (!is_loading) Count(g_loads);
  }
};

class BareClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnLoadingStateChange(CefRefPtr<CefBrowser> b, bool is_loading, bool, bool) override {
    if (is_loading) return;
    Count(g_loads);
    b->GetHost()->CloseBrowser(true);
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { Count(g_closed); }
  IMPLEMENT_REFCOUNTING(BareClient);
};

struct Setup {
  qev::testsupport::TempFolder root{"qev-bench-rootwin-"};
  client::MainContextImpl* context = nullptr;
  std::unique_ptr<MainThread> main;
  std::shared_ptr<client::RootWindow> keeper;  // keeps the main loop running between windows

  Setup() {
    fs::create_directories(root.path() / "dist");
    std::ifstream start(fs::path(BENCH_DIST_DIR) / "index.html", std::ios::binary);
    std::ofstream(root.path() / "dist" / "index.html", std::ios::binary) << start.rdbuf();
    // The stores a root window writes to stay in the temporary folder.
    setenv("QEV_FOLDER_LOCAL_APPDATA", root.path().c_str(), 1);
    auto line = CefCommandLine::CreateCommandLine();
    line->InitFromString("BriskoMeeting");
    context = new client::MainContextImpl(line, true);
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    context->Initialize(CefMainArgs(), settings, new client::ClientAppRenderer(), nullptr);
    CefRegisterSchemeHandlerFactory("qev", "localhost",
                                    new client::scheme_test::LocalAppSchemeHandlerFactory(root.path().string() + "/"));
    client::SetRootWindowFactory([]() -> std::shared_ptr<client::RootWindow> {
      return std::make_shared<TimedRootWindow>();
    });
    main = std::make_unique<MainThread>();
    const int before = Now(g_loads);
    keeper = Open("keeper");
    WaitAbove(g_loads, before);
  }
  ~Setup() {
    main->On([&] { context->GetRootWindowManager()->CloseAllWindows(true); });
    keeper.reset();
    main->Join();
    main.reset();
    context->Shutdown();
    delete context;
    CefShutdown();
    unsetenv("QEV_FOLDER_LOCAL_APPDATA");
  }
  std::shared_ptr<client::RootWindow> Open(const std::string& name) {
    return main->On([&] {
      auto config = std::make_unique<client::RootWindowConfig>();
      config->window_name = name;
      config->url = kStartPage;
      config->with_controls = false;
      config->initially_hidden = true;
      config->bounds = CefRect(0, 0, 960, 680);
      return context->GetRootWindowManager()->CreateRootWindow(std::move(config));
    });
  }
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_RootWindowToLoadEnd(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) {
    const int before = Now(g_loads);
    auto window = s.Open("tab");
    if (!WaitAbove(g_loads, before)) state.SkipWithError("load timed out");
    state.PauseTiming();
    s.main->On([&] { window->Close(true); });
    window.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_BareBrowserToLoadEnd(benchmark::State& state) {
  S();
  CefRefPtr<BareClient> client = new BareClient();
  for (auto _ : state) {
    const int loads = Now(g_loads), closed = Now(g_closed);
    CefWindowInfo info;
    info.bounds = {0, 0, 960, 680};
    CefBrowserHost::CreateBrowser(info, client.get(), kStartPage, CefBrowserSettings(), nullptr, nullptr);
    if (!WaitAbove(g_loads, loads)) state.SkipWithError("load timed out");
    state.PauseTiming();
    WaitAbove(g_closed, closed);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RootWindowToLoadEnd)->Iterations(qev::bench::Rounds(10, 1))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareBrowserToLoadEnd)->Iterations(qev::bench::Rounds(10, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const double ours = rates_["BM_RootWindowToLoadEnd"], peer = rates_["BM_BareBrowserToLoadEnd"];
    if (ours > 0 && peer > 0)
      qev::bench::Ratio("start page opened: root window %.2f/s, bare browser %.2f/s, ratio %.2f\n", ours, peer, ours / peer);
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
