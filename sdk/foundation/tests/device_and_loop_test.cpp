#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "coreaudio/endpoints.h"
#include "qevsdk/audio_endpoint_monitor.h"
#include "qevsdk/device_settings.h"
#include "qevsdk/event_loop.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/ui_msg_center.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "win32/user_test.h"

namespace {

template <typename F>
[[nodiscard]] bool PumpUntil(F done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Sink : qevUICallBack {
  struct Got {
    int id;
    std::string text;
    std::thread::id thread;
    float volume;
    const void* payload;
  };
  std::vector<Got> got;
  std::vector<std::unique_ptr<wchar_t[]>> owned;
  void OnMsg(int id, void* payload, intptr_t value) override {
    if (id == AudioEndpointVolumeMonitor::kMsgRenderVolume ||
        id == AudioEndpointVolumeMonitor::kMsgCaptureVolume) {
      auto* text = static_cast<wchar_t*>(payload);
      got.push_back({id, std::string(text, text + std::wcslen(text)), std::this_thread::get_id(),
                     *reinterpret_cast<float*>(value), payload});
      owned.emplace_back(text);  // the receiver frees the id (with the sink)
      return;
    }
    got.push_back({id, static_cast<const char*>(payload), std::this_thread::get_id(), 0, payload});
  }
};

class UiThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTaskDispatcher::Instance().DestroyWindow();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().Init();
    qevUIMsgCenter::GetInstance().Clear();
    coreaudio::testing::Reset();
  }
  void TearDown() override {
    qev::sdk::SetHooks({});
    qevUIMsgCenter::GetInstance().Clear();
    UiTaskDispatcher::Instance().DestroyWindow();
    coreaudio::testing::Reset();
  }
};

TEST_F(UiThreadTest, DeviceSelectionsReachEngineAndNotifyOnceOnUiThread) {
  const auto ui = std::this_thread::get_id();
  std::vector<std::string> engine;
  std::vector<std::thread::id> engineThreads;
  qev::sdk::Hooks h;
  h.setAudioRecordDevice = [&](const std::string& id) {
    engine.push_back("mic " + id);
    engineThreads.push_back(std::this_thread::get_id());
    return 0;
  };
  h.setAudioPlayoutDevice = [&](const std::string& id) {
    engine.push_back("spk " + id);
    engineThreads.push_back(std::this_thread::get_id());
    return 0;
  };
  h.inMeeting = [] { return true; };
  h.setVideoCaptureDevice = [&](int stream, const std::string& id) {
    engine.push_back("cam " + std::to_string(stream) + " " + id);
    engineThreads.push_back(std::this_thread::get_id());
    return 0;
  };
  qev::sdk::SetHooks(h);
  Sink sink;
  for (int id : {132146, 132147, 132148}) sink.RegisterMsg(id);

  auto& ds = DeviceSettings::Instance();
  ds.SetAudioRecordDevice("mic-1", true);  // on the UI thread: at once
  std::thread([&] {
    ds.SetAudioPlayoutDevice("spk-1", true);  // from a worker loop
    ds.SelectVideoCaptureDevice("cam-1", true);
    ds.SetAudioRecordDevice("mic-2", false);
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return engine.size() == 4; }));
  qev::win32::desktop::pumpPending();
  EXPECT_EQ(engine, (std::vector<std::string>{"mic mic-1", "spk spk-1", "cam -1 cam-1", "mic mic-2"}));
  for (auto& t : engineThreads) EXPECT_EQ(t, ui);
  ASSERT_EQ(sink.got.size(), 3u);
  EXPECT_EQ(sink.got[0].id, 132146);
  EXPECT_EQ(sink.got[0].text, "mic-1");
  EXPECT_EQ(sink.got[1].id, 132147);
  EXPECT_EQ(sink.got[2].text, "cam-1");
  for (auto& g : sink.got) EXPECT_EQ(g.thread, ui);
  EXPECT_EQ(ds.GetAudioRecordDevice(), "mic-2");
}

TEST_F(UiThreadTest, VolumeMonitorFollowsHotPlugAndDeliversVolumesOnUiThread) {
  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Render, {L"spk1", L"Speakers", 0.5f});
  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Capture, {L"mic1", L"Mic", 0.8f});
  coreaudio::testing::Flush();
  Sink sink;
  sink.RegisterMsg(AudioEndpointVolumeMonitor::kMsgRenderVolume);
  sink.RegisterMsg(AudioEndpointVolumeMonitor::kMsgCaptureVolume);
  AudioEndpointVolumeMonitor render(0), capture(1);
  EXPECT_EQ(render.GetDefaultDeviceId(), L"spk1");
  EXPECT_FLOAT_EQ(capture.GetDeviceVolume(L"mic1"), 0.8f);
  EXPECT_FLOAT_EQ(render.GetDeviceVolume(L"mic1"), 0.0f);  // not its flow

  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Render, {L"spk2", L"Headset", 0.25f});
  coreaudio::testing::SetDefaultEndpoint(coreaudio::DataFlow::Render, L"spk2");
  coreaudio::testing::Flush();
  EXPECT_EQ(render.GetDefaultDeviceId(), L"spk2");
  std::map<std::wstring, float> vols;
  render.GetVolumes(vols);
  EXPECT_EQ(vols.size(), 3u);
  EXPECT_FLOAT_EQ(vols[L"default"], 0.25f);

  render.SetDeviceVolume(L"spk2", 0.6f);
  render.SetDeviceVolume(L"unknown", 0.6f);  // no effect
  coreaudio::testing::Flush();
  ASSERT_TRUE(PumpUntil([&] { return !sink.got.empty(); }));
  EXPECT_EQ(sink.got[0].id, AudioEndpointVolumeMonitor::kMsgRenderVolume);
  EXPECT_EQ(sink.got[0].text, "spk2");
  EXPECT_FLOAT_EQ(sink.got[0].volume, 0.6f);
  EXPECT_EQ(sink.got[0].thread, std::this_thread::get_id());

  coreaudio::testing::RemoveEndpoint(L"spk2");
  coreaudio::testing::Flush();
  EXPECT_EQ(render.GetDefaultDeviceId(), L"spk1");
  EXPECT_FLOAT_EQ(render.GetDeviceVolume(L"spk2"), 0.0f);
}

// Every receiver frees the device id it is given: two receivers must not be handed one text.
TEST_F(UiThreadTest, EachVolumeReceiverGetsADeviceIdOfItsOwn) {
  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Capture, {L"mic1", L"Mic", 0.8f});
  coreaudio::testing::Flush();
  Sink first, second;
  for (Sink* s : {&first, &second}) s->RegisterMsg(AudioEndpointVolumeMonitor::kMsgCaptureVolume);
  AudioEndpointVolumeMonitor capture(1);
  capture.SetDeviceVolume(L"mic1", 0.3f);
  coreaudio::testing::Flush();
  ASSERT_TRUE(PumpUntil([&] { return !first.got.empty() && !second.got.empty(); }));
  for (Sink* s : {&first, &second}) {
    ASSERT_EQ(s->got.size(), 1u);
    EXPECT_EQ(s->got[0].text, "mic1");
    EXPECT_FLOAT_EQ(s->got[0].volume, 0.3f);
  }
  EXPECT_NE(first.got[0].payload, second.got[0].payload);
}

TEST(EventLoopTest, RunsPostedAndDelayedTasksAndReleaseDropsPending) {
  auto loop = comm::EventLoop::Create("mainwidget_event_loop", 1);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> order;
  auto add = [&](int v) {
    std::lock_guard lk(mu);
    order.push_back(v);
    cv.notify_all();
  };
  loop->PostDelayed([&] { add(3); }, 20);
  loop->Post([&] { add(1); });
  loop->Post([&] { add(2); });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return order.size() == 3; }));
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  std::atomic<bool> late{false};
  loop->PostDelayed([&] { late = true; }, 60000);
  loop->Release();
  loop->Release();  // twice is safe
  loop->Post([&] { late = true; });
  loop.reset();
  EXPECT_FALSE(late);
}

TEST(EventLoopTest, ReleaseFromInsideATaskDoesNotDeadlock) {
  auto loop = std::make_shared<comm::EventLoop>("qevWPSShareLogicThread_EventLoop", 2);
  std::atomic<bool> done{false};
  loop->Post([&, raw = loop.get()] {
    raw->Release();
    done = true;
  });
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done);
  loop.reset();
}

}  // namespace
