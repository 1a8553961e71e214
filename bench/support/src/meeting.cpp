#include "qev/bench/meeting.h"

#include <UIlib.h>
#include <orvortc/rtc_sim.h>
#include <qevsdk/common_info.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <win32/user_test.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qev::bench {

void SetUpMeetingUi(uint64_t self) {
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  if (self != 0) {
    JoinMediaOptions options;
    options.userId = self;
    CommonInfo::GetInstance()->SetSelfUserInfo(options);
  }
}

bool PumpUntil(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

MainWindow::MainWindow(const wchar_t* className, RECT videoRegion)
    : members_(std::make_shared<qevMemberListInfo>()), videoRegion_(videoRegion) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = className;
  ::RegisterClassExW(&wc);
  hwnd_ = ::CreateWindowExW(0, className, L"main", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, nullptr, nullptr,
                            nullptr);
  RegisterMsg(132097);
  RegisterMsg(132213);
}

MainWindow::~MainWindow() {
  UnregisterAllMsg();
  ::DestroyWindow(hwnd_);
}

void MainWindow::AddMember(uint64_t id) {
  MemberInfo m;
  m.Id = id;
  m.Name = "Member " + std::to_string(id);
  m.Status = 1;
  m.AudioOpen = 1;
  m.VideoOpen = 1;
  members_->AddOrUpdateUser(m);
}

void MainWindow::OnMsg(int id, void* payload, intptr_t value) {
  if (id == 132097 && payload) *static_cast<IQevMainWindow**>(payload) = this;
  if (id == 132213 && payload && value)
    *static_cast<MemberInfo**>(payload) = members_->FindUser(*reinterpret_cast<uint64_t*>(value));
}

SimMeeting::SimMeeting(const char* room, uint64_t self, int frameIntervalMs, const std::function<void()>& prepare) {
  auto s = orvortc::sim::settings();
  s.joinDelayMs = 1;
  s.statsIntervalMs = 3600 * 1000;
  s.speakerIntervalMs = 3600 * 1000;
  if (frameIntervalMs > 0) s.frameIntervalMs = frameIntervalMs;
  orvortc::sim::configure(s);
  if (prepare) prepare();
  UiTaskDispatcher::Instance().Init();
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  if (engine->init(&view_, "app", "https://media.example") != 0) return;
  if (!engine->joinMeeting(MeetingJoinParam{room, "token", self, "Me"})) return;
  joined_ = PumpUntil([engine] { return engine->IsJoined(); });
}

bool SimMeeting::WaitForStreams(const std::vector<uint64_t>& users) {
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  return PumpUntil([&] {
    for (uint64_t u : users)
      if (engine->GetVideoStreamId(u) < 0) return false;
    return true;
  });
}

SimPeer::SimPeer(const char* room, uint64_t userId) {
  meeting_ = createOrvoMeeting();
  meeting_->setCallback(&callback_);
  orvortc::OrvoMeetingInitConfig cfg{};
  cfg.appId = "app";
  cfg.serverUrl = "srv";
  meeting_->init(&cfg);
  orvortc::OrvoMeetingJoinConfig jc{};
  jc.token = "t";
  jc.meetingId = room;
  jc.userId = userId;
  jc.joinFlag = 1;
  jc.userName = "peer";
  jc.trailingSetting = -1;
  meeting_->join(&jc);
}

SimPeer::~SimPeer() {
  meeting_->leave();
  meeting_->destroy();
}

TwoCameraMeeting::TwoCameraMeeting(const char* room, uint64_t self, uint64_t a, uint64_t b, int frameIntervalMs)
    : meeting_(room, self, frameIntervalMs), a_(room, a), b_(room, b) {
  if (!meeting_.joined()) return;
  a_.StartCamera();
  b_.StartCamera();
  ready_ = SimMeeting::WaitForStreams({a, b});
}

void RebindThroughTheEngine(benchmark::State& state, uint64_t a, uint64_t b, const std::vector<RenderTarget>& targets) {
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  const int streams[2] = {engine->GetVideoStreamId(a), engine->GetVideoStreamId(b)};
  const uint64_t users[2] = {a, b};
  std::vector<VideoSubscribeConfig> configs;
  for (const RenderTarget& t : targets) configs.push_back(VideoSubscribeConfig{t.profile});
  for (size_t i = 0; i < targets.size(); ++i)
    engine->subscribeVideoStream(a, streams[0], targets[i].window, &configs[i], false, false);
  int on = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < targets.size(); ++i) {
      engine->unsubscribeVideoStream(users[on], streams[on], targets[i].window, targets[i].profile, false);
      engine->subscribeVideoStream(users[1 - on], streams[1 - on], targets[i].window, &configs[i], false, false);
    }
    on = 1 - on;
  }
  for (const RenderTarget& t : targets)
    engine->unsubscribeVideoStream(users[on], streams[on], t.window, t.profile, false);
}

void SimPeer::StartCamera() {
  int id = -1;
  meeting_->getVideo()->createVideoStream("sim-cam-1", &id);
  orvortc::VideoProfile p{orvortc::HD1080P, {0, 0, 0}};
  meeting_->getVideo()->startVideo(id, nullptr, &p);
}

}  // namespace qev::bench
