// Loading a page of 50 small files (2-50 KiB) and one 20 MiB file through the "qev" scheme
// handler factory, beside the same tree loaded from file:// URLs by the same browser; and page
// calls answered by the browser side (call, answer, callback) beside the same number of empty
// Runtime.evaluate round trips of the protocol. Prints both rates and their ratios.
#include "browser/scheme_test.h"
#include "cef/cef_test.h"
#include "qev/testsupport/temp_folder.h"
#include "shared/renderer/client_app_renderer.h"

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

extern "C" int InvokeNativeCmd(const char*, void*, bool) { return 0; }

namespace {

namespace fs = std::filesystem;

// Answers every page call at once and counts main-frame loads.
class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    std::lock_guard<std::mutex> lock(m_);
    browser_ = b;
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> f, int) override {
    if (!f->IsMain()) return;
    std::lock_guard<std::mutex> lock(m_);
    ++loads_;
    cv_.notify_all();
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefProcessId,
                                CefRefPtr<CefProcessMessage> m) override {
    if (m->GetName() != "CallCppFunctionMessage") return false;
    auto answer = CefProcessMessage::Create("ExecuteJsCallBackMessage");
    answer->GetArgumentList()->SetInt(0, m->GetArgumentList()->GetInt(2));
    answer->GetArgumentList()->SetString(1, "{}");
    answer->GetArgumentList()->SetString(2, "");
    frame->SendProcessMessage(PID_RENDERER, answer);
    return true;
  }
  // Loads url and waits for its main-frame load end.
  bool Load(const std::string& url) {
    int before;
    {
      std::lock_guard<std::mutex> lock(m_);
      before = loads_;
    }
    browser()->GetMainFrame()->LoadURL(url);
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(120), [&] { return loads_ > before; });
  }
  CefRefPtr<CefBrowser> browser() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(120), [&] { return browser_ != nullptr; });
    return browser_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  CefRefPtr<CefBrowser> browser_;
  int loads_ = 0;
  IMPLEMENT_REFCOUNTING(Client);
};

struct Setup {
  qev::testsupport::TempFolder root{"qev-bench-browser-"};
  CefRefPtr<Client> client = new Client();

  Setup() {
    fs::path page = root.path() / "dist" / "bench";
    fs::create_directories(page);
    std::string html = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < 50; ++i) {
      size_t size = 2048 + size_t(i) * (48 * 1024) / 49;  // 2 KiB ... 50 KiB
      std::string name = "f" + std::to_string(i) + ".js";
      std::ofstream(page / name) << "/*" << std::string(size - 4, 'x') << "*/";
      html += "<script src='" + name + "'></script>";
    }
    // A quick run loads a 1 MiB file in its place: the same path, a twentieth of the bytes.
    const size_t big = size_t(qev::bench::Rounds(20, 1)) * 1024 * 1024;
    std::ofstream(page / "big.js") << "/*" << std::string(big - 4, 'y') << "*/";
    html += "<script src='big.js'></script></body></html>";
    std::ofstream(page / "page.html") << html;
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    CefInitialize(CefMainArgs(), settings, new client::ClientAppRenderer(), nullptr);
    CefRegisterSchemeHandlerFactory("qev", "localhost",
                                    new client::scheme_test::LocalAppSchemeHandlerFactory(root.path().string() + "/"));
    CefWindowInfo info;
    info.bounds = {0, 0, 800, 600};
    CefBrowserHost::CreateBrowser(info, client.get(), "qev://localhost/dist/bench/page.html", CefBrowserSettings(),
                                  nullptr, nullptr);
    client->browser();
  }
  ~Setup() { CefShutdown(); }
};

Setup& S() {
  static Setup s;
  return s;
}

void LoadTree(benchmark::State& state, bool through_scheme) {
  Setup& s = S();
  std::string url = through_scheme ? "qev://localhost/dist/bench/page.html"
                                   : "file://" + (s.root.path() / "dist" / "bench" / "page.html").string();
  for (auto _ : state)
    if (!s.client->Load(url)) {
      state.SkipWithError("load timed out");
      break;  // the next loads would wait as long again
    }
  state.SetItemsProcessed(state.iterations());
}
void BM_QevSchemeTree(benchmark::State& state) { LoadTree(state, true); }
void BM_FileUrlTree(benchmark::State& state) { LoadTree(state, false); }
BENCHMARK(BM_QevSchemeTree)->Iterations(qev::bench::Rounds(5, 1))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileUrlTree)->Iterations(qev::bench::Rounds(5, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

const int kCalls = qev::bench::RoundsInt(200, 20);

void BM_PageCallRoundTrips(benchmark::State& state) {
  Setup& s = S();
  if (!s.client->Load("qev://localhost/dist/bench/page.html")) state.SkipWithError("load timed out");
  const std::string script = "(async () => { for (let i = 0; i < " + std::to_string(kCalls) +
                             "; i++) await new Promise((r) => CefWebInstance.call('bench', {}, r)); return 1; })()";
  for (auto _ : state) {
    std::string v;
    if (!cef_test::RunScript(s.client->browser(), script, &v, 120000) || v != "1") state.SkipWithError("calls failed");
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
void BM_EmptyEvaluateRoundTrips(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i)
      if (!cef_test::RunScript(s.client->browser(), "0")) state.SkipWithError("evaluate failed");
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PageCallRoundTrips)->Iterations(qev::bench::Rounds(5))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyEvaluateRoundTrips)->Iterations(qev::bench::Rounds(5))->Unit(benchmark::kMillisecond)->UseRealTime();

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
    Print("tree loads", "BM_QevSchemeTree", "BM_FileUrlTree", "qev scheme", "file://");
    Print("round trips", "BM_PageCallRoundTrips", "BM_EmptyEvaluateRoundTrips", "page calls", "empty evaluate");
  }

 private:
  void Print(const char* what, const std::string& ours, const std::string& peer, const char* a, const char* b) {
    if (rates_.count(ours) && rates_.count(peer) && rates_[peer] > 0)
      qev::bench::Ratio("%s: %s %.2f/s, %s %.2f/s, ratio %.2f\n", what, a, rates_[ours], b, rates_[peer],
                  rates_[ours] / rates_[peer]);
  }
  std::map<std::string, double> rates_;
};

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
