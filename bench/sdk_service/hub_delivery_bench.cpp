// Signalling events delivered to the SDK's handler on the UI thread, beside plain hand-overs
// between the same two threads:
//   Hub    a session's thread raises member media events (four texts each); the wrapper, bridge,
//          member controller and hub copy them into a task; the UI thread pumps and the handler
//          copies the four texts. Events are queued ahead (with a common delay), so the rate runs
//          from the first delivery to the last; once with the SDK log writing to a file, once off.
//   Queue  a plain mutex + condition-variable queue: one thread pushes the same four copies, the
//          other pops them and copies them out.
//   Relay  the delivery alone: a plain thread raises the same event on the hub's CallBack.
//   Bare   UiTaskDispatcher alone: trivial tasks from a thread to the pumping UI thread.
// Also the library thread's own cost per event while the UI thread is busy and pumps nothing.
//
//   bench_sdk_service_hub [events]   (default 20000)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "qevsdk/qev_meeting_engine.h"
#include "qev/bench/bench.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "sessionkit/sk_sim.h"
#include "win32/user_test.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kTexts[4] = {"123456789", "Member Name", "microphone", "close"};

struct Copies {
  std::string a, b, c, d;
};

// Counts member media events and copies their texts, as a handler would; nothing else.
class CountingHandler : public Halvora::IQevMeetingEngineEvent {
 public:
  std::atomic<int64_t> count{0};
  Clock::time_point first{};
  struct Four {
    std::string a, b, c, d;
  } copies;
  void OnHostChanged(int64_t) override {}
  void OnMemberMapChanged(Halvora::QevMemberMap) override {}
  void OnUserHandup(int64_t, bool, bool) override {}
  void OnMemberSignal() override {}
  void onRequestMuteAudioByHost() override {}
  void onRequestUnmuteAudioByHost() override {}
  void OnRequestMuteVideoByHost() override {}
  void OnRequestUnMuteVideoByHost() override {}
  void OnMeetingTitleChanged(std::string) override {}
  void OnMeetingConfigUpdate(std::string) override {}
  void OnChatPermissionChanged(int) override {}
  void OnSharePermissionChanged(int) override {}
  void OnInvitePermissionChanged(int) override {}
  void OnVideoQualityChanged(int) override {}
  void OnContentShareChanged(std::string, int, int, const std::string&, const std::string&) override {}
  void OnWhiteboardShareChanged(std::string, int) override {}
  void OnDocumentShareChanged(std::string, std::string, int, int) override {}
  void OnSpeakerLayoutChanged(std::string, bool, bool) override {}
  void OnFocusLayoutChanged(std::string, bool) override {}
  void OnConnectedStateChanged(int, std::string) override {}
  void OnStartShareAnnotation(bool, int64_t, int64_t, const std::string&) override {}
  void OnAnnotationConfigUpdate(bool, bool) override {}
  void OnAddMemberToContactsResult(bool, int64_t, std::string) override {}
  void OnBroadcastMessage(std::string, std::string) override {}
  void OnVoteStart(const std::string&) override {}
  void OnVoteAmountChanged(const std::string&, int64_t) override {}
  void OnVoteDelete(const std::string&) override {}
  void OnVoteEnd(const std::string&) override {}
  void OnMemberListReceived(const std::string&) override {}
  void OnDocumentListReady(const std::string&) override {}
  void OnDocumentAdded(const std::string&) override {}
  void OnDocumentDeleted(const std::string&) override {}
  void OnCloudRecordEvent(const std::string&) override {}
  void OnDeleteDocumentCommandResult(const std::string&) override {}
  void OnMemberChanged(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void OnMemberMediaStateChanged(const std::string& id, const std::string& name, const std::string& mediaType, const std::string& newStatus) override {
    copies = {id, name, mediaType, newStatus};
    count.fetch_add(1, std::memory_order_release);
  }
  void OnMemberNameChanged(const std::string&, const std::string&, int) override {}
  void OnVotePublish(const std::string&) override {}
  void OnVoteCancel(const std::string&) override {}
  void OnVoteCancelPublish(const std::string&) override {}
  void OnStartShareWhiteboardFailed(int64_t, const std::string&) override {}
  void OnStartShareContentFailed(int64_t, const std::string&) override {}
  void OnRecordStatusChanged(const std::string&, int) override {}
  void OnMeetingExtendResult(int, int64_t, const std::string&) override {}
  void OnMeetingTimeExtend(int64_t, int64_t, int, const std::string&) override {}
  void OnSetRecordResult(int, const std::string&, int64_t, const std::string&) override {}
  void OnBannerStatusChanged(bool, const std::string&) override {}
  void OnUnifiedLayoutChanged(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void OnCancelUnifiedLayout(const std::string&) override {}
  void OnCloseSpeaker() override {}
  void OnRequestOpenSpeaker() override {}
  void OnRequestFailed(int64_t, const std::string&) override {}
  void OnMeetingDetailResult(const std::string&) override {}
  void OnCountDownNotify(const std::string&, const std::string&, int, const std::string&, int64_t, int64_t, const std::string&, const std::string&) override {}
  void OnCleanCountDown(int, int64_t, int64_t, const std::string&, const std::string&) override {}
  void OnMeetingControlSendFailed(const std::string&, int64_t, const std::string&) override {}
  void OnWaitingMemberChanged(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void OnWaitingRoomChanged(const std::string&, const std::string&) override {}
  void OnWaitingRoomOpened(const std::string&) override {}
  void OnWaitingRoomClosed(const std::string&, const std::string&) override {}
  void OnWaitingRoomSearchResult(const std::string&) override {}
  void OnMeetingModeChanged(bool) override {}
  void OnMeetingServiceNotify(const std::string&, const std::string&, const std::string&) override {}
  void OnCheckSensitiveWordsResult(int64_t, const std::string&) override {}
  void OnWaitingRoomJoinMeetingFailed(const std::string&) override {}
};

void SetLog(bool on) {
  if (on) {
    qevlog::Init((std::filesystem::temp_directory_path() / "qev_bench_hub_log").string(), "bench", qevlog::info);
  } else {
    qevlog::Shutdown();
    qevlog::SetMaxSeverity(qevlog::none);
  }
}

void PumpUntil(const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::seconds(120);
  while (!done() && Clock::now() < end) qev::win32::desktop::pumpPending();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Events per second from the first delivery to the last, through the whole signalling path.
double HubRate(int n, bool log) {
  SetLog(log);
  auto* hub = Halvora::qevMeetingEngine::GetInstance();
  CountingHandler handler;
  hub->SetEventHandler(&handler);
  sessionkit::sim::reset();
  hub->Init(true, false);
  mc_handle h = 0;
  for (const auto& c : sessionkit::sim::calls())
    if (c.fn == "mc_setLocalCameraMicrophoneStatus") h = c.handle;
  hub->Connect2WSS("bench-room", "1001", "wss://signal.test/ws", "token");
  PumpUntil([&] { return sessionkit::sim::session(h).state == "connected"; });
  const std::vector<sessionkit::sim::Value> values = {std::string(kTexts[0]), std::string(kTexts[1]),
                                                      std::string(kTexts[2]), std::string(kTexts[3])};
  const int kAhead = 500;  // ms: every event is queued before the first one runs
  for (int i = 0; i < n; ++i) sessionkit::sim::inject(h, 38, values, kAhead);
  PumpUntil([&] { return handler.count.load(std::memory_order_acquire) >= 1; });
  const auto start = Clock::now();
  PumpUntil([&] { return handler.count.load(std::memory_order_acquire) >= n; });
  const double s = Seconds(Clock::now() - start);
  hub->SetEventHandler(nullptr);
  hub->CloseConnect();
  sessionkit::sim::reset();
  UiTaskDispatcher::Instance().ClearPending();
  SetLog(false);
  return (n - 1) / s;
}

// The same copies through a plain locked queue between two threads.
double QueueRate(int n) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  Copies out;
  int done = 0;
  const auto start = Clock::now();
  std::thread producer([&] {
    for (int i = 0; i < n; ++i) {
      std::function<void()> task = [&out, a = std::string(kTexts[0]), b = std::string(kTexts[1]),
                                    c = std::string(kTexts[2]), d = std::string(kTexts[3])] {
        out.a = a;
        out.b = b;
        out.c = c;
        out.d = d;
      };
      {
        std::lock_guard lk(mu);
        q.push_back(std::move(task));
      }
      cv.notify_one();
    }
  });
  while (done < n) {
    std::function<void()> task;
    {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return !q.empty(); });
      task = std::move(q.front());
      q.pop_front();
    }
    task();
    ++done;
  }
  producer.join();
  return n / Seconds(Clock::now() - start);
}

// The delivery alone: a library thread raises the member controller's event on the hub (copies,
// task, post) while the UI thread pumps and the handler copies the texts.
double RelayRate(int n) {
  auto* hub = Halvora::qevMeetingEngine::GetInstance();
  CountingHandler handler;
  hub->SetEventHandler(&handler);
  const auto start = Clock::now();
  std::thread library([&] {
    for (int i = 0; i < n; ++i) hub->OnMemberMediaStateChanged(kTexts[0], kTexts[1], kTexts[2], kTexts[3]);
  });
  PumpUntil([&] { return handler.count.load(std::memory_order_acquire) >= n; });
  const double s = Seconds(Clock::now() - start);
  library.join();
  hub->SetEventHandler(nullptr);
  return n / s;
}

// UiTaskDispatcher alone: trivial tasks.
double BareRate(int n) {
  std::atomic<int> done{0};
  const auto start = Clock::now();
  std::thread producer([&] {
    for (int i = 0; i < n; ++i) UiTaskDispatcher::Instance().Post([&] { done.fetch_add(1, std::memory_order_relaxed); });
  });
  PumpUntil([&] { return done.load(std::memory_order_relaxed) >= n; });
  producer.join();
  return n / Seconds(Clock::now() - start);
}

// The library thread's cost per event (the hub's relay: copies and a post) while the UI thread
// pumps nothing; then the UI thread catches up.
double RelayCostNs(int n) {
  auto* hub = Halvora::qevMeetingEngine::GetInstance();
  CountingHandler handler;
  hub->SetEventHandler(&handler);
  double ns = 0;
  std::thread library([&] {
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) hub->OnMemberMediaStateChanged(kTexts[0], kTexts[1], kTexts[2], kTexts[3]);
    ns = Seconds(Clock::now() - start) * 1e9 / n;
  });
  library.join();  // the UI thread was busy (waiting here) the whole time
  PumpUntil([&] { return handler.count.load() >= n; });
  hub->SetEventHandler(nullptr);
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = qev::bench::RoundsInt(argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000, 100);
  UiTaskDispatcher::Instance().Init();  // this thread is the UI thread
  sessionkit::sim::settings();          // the library's state outlives the hub
  const double queue = QueueRate(n);
  const double bare = BareRate(n);
  const double relay = RelayRate(n);
  const double hubOff = HubRate(n, false);
  const double hubOn = HubRate(n, true);
  const double cost = RelayCostNs(n);
  qev::bench::Ratio("events=%d\n", n);
  qev::bench::Ratio("plain mutex+condvar queue (four copies): %.0f/s\n", queue);
  qev::bench::Ratio("bare UiTaskDispatcher hand-over:         %.0f/s, ratio to queue %.2f\n", bare, bare / queue);
  qev::bench::Ratio("hub delivery (relay, post, handler):     %.0f/s, ratio to queue %.2f, to bare %.2f\n", relay,
              relay / queue, relay / bare);
  qev::bench::Ratio("whole path from the library, log off:    %.0f/s, ratio to queue %.2f, to bare %.2f\n", hubOff,
              hubOff / queue, hubOff / bare);
  qev::bench::Ratio("whole path from the library, log on:     %.0f/s, ratio to queue %.2f, to bare %.2f\n", hubOn,
              hubOn / queue, hubOn / bare);
  qev::bench::Ratio("library thread per event, UI busy:       %.0f ns (it never waits for the UI thread)\n", cost);
  return 0;
}
