#include "coreaudio/endpoints.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using coreaudio::DataFlow;

struct Recorder : coreaudio::IEndpointListener {
  std::mutex mu;
  std::vector<std::string> seen;
  std::thread::id thread;
  void Add(const std::string& s) {
    std::lock_guard lk(mu);
    seen.push_back(s);
    thread = std::this_thread::get_id();
  }
  void OnVolumeChanged(DataFlow, const std::wstring&, float v) override {
    Add("volume " + std::to_string(static_cast<int>(v * 100 + 0.5f)));
  }
  void OnDeviceAdded(DataFlow, const std::wstring&) override { Add("added"); }
  void OnDeviceRemoved(DataFlow, const std::wstring&) override { Add("removed"); }
  void OnDefaultDeviceChanged(DataFlow, const std::wstring& id) override {
    Add("default " + std::string(id.begin(), id.end()));
  }
};

class EndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override { coreaudio::testing::Reset(); }
  void TearDown() override { coreaudio::testing::Reset(); }
};

TEST_F(EndpointsTest, HotPlugDefaultAndVolumeNotifyOnServiceThread) {
  Recorder rec;
  auto id = coreaudio::AddListener(&rec);
  coreaudio::testing::AddEndpoint(DataFlow::Render, {L"spk1", L"Speakers", 0.5f});
  coreaudio::testing::AddEndpoint(DataFlow::Render, {L"spk2", L"Headset", 0.25f});
  coreaudio::testing::AddEndpoint(DataFlow::Capture, {L"mic1", L"Mic", 1.0f});
  EXPECT_TRUE(coreaudio::SetEndpointVolume(L"spk2", 0.75f));
  EXPECT_TRUE(coreaudio::SetEndpointVolume(L"spk2", 0.75f));  // unchanged: no notification
  EXPECT_FALSE(coreaudio::SetEndpointVolume(L"nope", 0.1f));
  coreaudio::testing::RemoveEndpoint(L"spk1");
  coreaudio::testing::Flush();

  EXPECT_EQ(coreaudio::DefaultEndpoint(DataFlow::Render), L"spk2");
  EXPECT_EQ(coreaudio::DefaultEndpoint(DataFlow::Capture), L"mic1");
  ASSERT_EQ(coreaudio::ActiveEndpoints(DataFlow::Render).size(), 1u);
  std::lock_guard lk(rec.mu);
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"added", "default spk1", "added", "added",
                                                 "default mic1", "volume 75", "removed",
                                                 "default spk2"}));
  EXPECT_NE(rec.thread, std::this_thread::get_id());
  coreaudio::RemoveListener(id);
}

TEST_F(EndpointsTest, NoCallbackAfterRemoveListener) {
  Recorder rec;
  auto id = coreaudio::AddListener(&rec);
  coreaudio::RemoveListener(id);
  coreaudio::testing::AddEndpoint(DataFlow::Capture, {L"mic1", L"Mic", 2.0f});
  coreaudio::testing::Flush();
  float v = 0;
  ASSERT_TRUE(coreaudio::GetEndpointVolume(L"mic1", &v));
  EXPECT_EQ(v, 1.0f);  // clamped
  std::lock_guard lk(rec.mu);
  EXPECT_TRUE(rec.seen.empty());
}

}  // namespace

TEST_F(EndpointsTest, SharedCaptureInitAnswersPerCaptureEndpoint) {
  using coreaudio::CaptureInit;
  coreaudio::testing::AddEndpoint(DataFlow::Capture, {L"mic", L"Mic", 1.0f});
  coreaudio::testing::AddEndpoint(DataFlow::Render, {L"out", L"Out", 1.0f});
  EXPECT_EQ(coreaudio::InitializeSharedCapture(L"mic"), CaptureInit::Ok);
  EXPECT_EQ(coreaudio::InitializeSharedCapture(L"out"), CaptureInit::NoDevice);
  EXPECT_EQ(coreaudio::InitializeSharedCapture(L"nope"), CaptureInit::NoDevice);
  coreaudio::testing::SetCaptureInitResult(L"mic", CaptureInit::AccessDenied);
  EXPECT_EQ(coreaudio::InitializeSharedCapture(L"mic"), CaptureInit::AccessDenied);
  coreaudio::testing::RemoveEndpoint(L"mic");  // a new plug-in starts from Ok
  coreaudio::testing::AddEndpoint(DataFlow::Capture, {L"mic", L"Mic", 1.0f});
  EXPECT_EQ(coreaudio::InitializeSharedCapture(L"mic"), CaptureInit::Ok);
}
