// The device lists read from the engine and the device-list JSON.
#include "qevtestbed/main_testbed.h"

#include <chrono>
#include <thread>

#include <orvortc/rtc_sim.h>
#include <coreaudio/endpoints.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/rtc_view_controller.h>
#include <qevsdk/sdk_hooks.h>
#include <qevsdk/ui_task_dispatcher.h>

using namespace maintest;

namespace {

class DevicesTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    // The device-switched text names its device.
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{{30035, L"[%s]"}});
    // The test thread is the UI thread: engine calls of the device settings run at once.
    UiTaskDispatcher::Instance().Init();
    // In a meeting: device selections reach the engine.
    qev::sdk::Hooks hooks;
    OrvoMeetEngine::FillHooks(hooks);
    hooks.inMeeting = [] { return true; };
    qev::sdk::SetHooks(hooks);
    orvortc::sim::reset();
    for (auto& d : orvortc::sim::audioDevices(1)) orvortc::sim::plugAudioDevice(1, d, false);
    for (auto& d : orvortc::sim::audioDevices(2)) orvortc::sim::plugAudioDevice(2, d, false);
    for (auto& d : orvortc::sim::cameras()) orvortc::sim::plugCamera(d, false);
    Pump();
  }
  void TearDown() override {
    qev::sdk::SetHooks({});
    orvortc::sim::reset();
    MainWidgetTest::TearDown();
  }
};

TEST_F(DevicesTest, JsonPerFilter) {
  orvortc::sim::plugAudioDevice(1, {"Headset mic", "mic-1"}, true);
  orvortc::sim::plugAudioDevice(1, {"Desk mic", "mic-2"}, true);
  orvortc::sim::plugAudioDevice(2, {"Speakers", "spk-1"}, true);
  orvortc::sim::plugCamera({"Front camera", "cam-1"}, true);
  Pump();
  DeviceSettings::Instance().SetVideoCaptureDevice("cam-1");
  DeviceSettings::Instance().SetAudioRecordDeviceId("mic-2");
  DeviceSettings::Instance().SetAudioPlayoutDeviceId("spk-1");
  std::map<std::wstring, float> mic{{L"default", 0.5f}, {L"mic-2", 0.25f}}, spk;
  // Golden texts: the default device first, volumes 0.5 -> 50 and missing -> 0, cameras 0.
  const char* golden[] = {
      "{\n"
      "\t\"audiodefault\" : \"mic-2\",\n"
      "\t\"audiodevices\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"default\",\n"
      "\t\t\t\"name\" : \"T20048\",\n"
      "\t\t\t\"num\" : 50\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"mic-1\",\n"
      "\t\t\t\"name\" : \"Headset mic\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"mic-2\",\n"
      "\t\t\t\"name\" : \"Desk mic\",\n"
      "\t\t\t\"num\" : 25\n"
      "\t\t}\n"
      "\t],\n"
      "\t\"playoutdefault\" : \"spk-1\",\n"
      "\t\"playoutdevices\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"default\",\n"
      "\t\t\t\"name\" : \"T20048\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"spk-1\",\n"
      "\t\t\t\"name\" : \"Speakers\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t}\n"
      "\t],\n"
      "\t\"videodefault\" : \"cam-1\",\n"
      "\t\"videodevices\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"default\",\n"
      "\t\t\t\"name\" : \"T20048\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"cam-1\",\n"
      "\t\t\t\"name\" : \"Front camera\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t}\n"
      "\t]\n"
      "}\n",
      "{\n"
      "\t\"videodefault\" : \"cam-1\",\n"
      "\t\"videodevices\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"default\",\n"
      "\t\t\t\"name\" : \"T20048\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"cam-1\",\n"
      "\t\t\t\"name\" : \"Front camera\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t}\n"
      "\t]\n"
      "}\n",
      "{\n"
      "\t\"playoutdefault\" : \"spk-1\",\n"
      "\t\"playoutdevices\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"default\",\n"
      "\t\t\t\"name\" : \"T20048\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"spk-1\",\n"
      "\t\t\t\"name\" : \"Speakers\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t}\n"
      "\t]\n"
      "}\n",
      "{\n"
      "\t\"audiodefault\" : \"mic-2\",\n"
      "\t\"audiodevices\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"default\",\n"
      "\t\t\t\"name\" : \"T20048\",\n"
      "\t\t\t\"num\" : 50\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"mic-1\",\n"
      "\t\t\t\"name\" : \"Headset mic\",\n"
      "\t\t\t\"num\" : 0\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"id\" : \"mic-2\",\n"
      "\t\t\t\"name\" : \"Desk mic\",\n"
      "\t\t\t\"num\" : 25\n"
      "\t\t}\n"
      "\t]\n"
      "}\n"};
  for (int filter = 0; filter <= 3; ++filter) {
    SCOPED_TRACE(filter);
    EXPECT_EQ(qevMeetingMainWidget::BuildDeviceListJson(filter, mic, spk), golden[filter]);
  }
}

TEST_F(DevicesTest, EmptyListsGiveNullAndEmptyDefault) {
  std::map<std::wstring, float> none;
  EXPECT_EQ(qevMeetingMainWidget::BuildDeviceListJson(2, none, none),
            "{\n\t\"playoutdefault\" : \"\",\n\t\"playoutdevices\" : null\n}\n");
}

TEST_F(DevicesTest, ConstructionReadsTheListsAndNamesAreLookedUpByKind) {
  orvortc::sim::plugAudioDevice(1, {"Headset mic", "mic-1"}, true);
  orvortc::sim::plugCamera({"Front camera", "cam-1"}, true);
  Pump();
  Make();
  EXPECT_EQ(main->GetDeviceName("mic-1", 1), "Headset mic");
  EXPECT_EQ(main->GetDeviceName("mic-1", 0), "");
  EXPECT_EQ(main->GetDeviceName("cam-1", 0), "Front camera");
  EXPECT_EQ(main->GetDeviceName("cam-1", 3), "");
  EXPECT_TRUE(main->IsCameraListed("cam-1"));
  main->ShowDeviceSwitchedTip("mic-1", 1);
  auto shown = qevNotifyMessageManager::GetInstance()->GetShownToasts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].toastId, 2);
  EXPECT_NE(shown[0].text.find(L"T30037"), std::wstring::npos);
}


// Records the text payloads of synchronous messages while they are valid.
class TextRecorder : public qevUICallBack {
 public:
  explicit TextRecorder(std::vector<int> ids) {
    for (int id : ids) RegisterMsg(id);
  }
  void OnMsg(int id, void* payload, intptr_t value) override {
    got.push_back({id, payload ? static_cast<const char*>(payload) : "", value});
  }
  int Count(int id) const {
    int n = 0;
    for (auto& r : got) n += r.id == id;
    return n;
  }
  struct Rec {
    int id;
    std::string text;
    intptr_t value;
  };
  std::vector<Rec> got;
};

std::wstring LastToast(int id) {
  std::wstring text;
  for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts())
    if (t.toastId == id) text = t.text;
  return text;
}

TEST_F(DevicesTest, EntryAudioCheckFallsBackToDefaultAndReportsMissingDevices) {
  orvortc::sim::plugAudioDevice(1, {"Headset mic", "mic-1"}, true);
  orvortc::sim::plugAudioDevice(2, {"Speakers", "spk-1"}, true);
  orvortc::sim::setDefaultAudioDevice(1, "mic-1");
  orvortc::sim::setDefaultAudioDevice(2, "spk-1");
  Pump();
  Make();
  std::vector<MediaDeviceInfo> mics{{"mic-1", "Headset mic"}}, speakers{{"spk-1", "Speakers"}};
  auto& settings = DeviceSettings::Instance();

  // A selected microphone that is gone: "default", then the engine's real default is named.
  settings.SetAudioRecordDeviceId("mic-gone");
  settings.SetAudioPlayoutDeviceId("spk-1");
  main->AsynStartAduio(false, true, mics, speakers);
  EXPECT_EQ(settings.GetAudioRecordDevice(), "default");
  EXPECT_EQ(settings.GetAudioPlayoutDevice(), "spk-1");
  EXPECT_NE(LastToast(2).find(L"[Headset mic]"), std::wstring::npos) << Utf8(LastToast(2));
  EXPECT_NE(LastToast(3).find(L"[Speakers]"), std::wstring::npos);

  // No microphone and no speaker at all.
  main->AsynStartAduio(false, true, {}, {});
  EXPECT_EQ(LastToast(2), L"T30006");
  EXPECT_EQ(LastToast(3), L"T30008");

  // Microphones exist but the resolved one is unknown and the system refuses the first one.
  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Capture, {L"mic-1", L"Headset mic"});
  coreaudio::testing::SetCaptureInitResult(L"mic-1", coreaudio::CaptureInit::AccessDenied);
  main->AsynStartAduio(false, true, {{"mic-other", "Other"}}, speakers);
  EXPECT_EQ(LastToast(2), L"T30007");
  coreaudio::testing::Reset();

  // Without notification nothing is shown.
  auto before = qevNotifyMessageManager::GetInstance()->GetShownToasts().size();
  main->AsynStartAduio(false, false, {}, {});
  EXPECT_EQ(qevNotifyMessageManager::GetInstance()->GetShownToasts().size(), before);
  EXPECT_EQ(LastToast(2), L"T30007");
}

TEST_F(DevicesTest, StartLocalAudioRunsOnTheWorkerWithItsOwnCopies) {
  orvortc::sim::plugAudioDevice(1, {"Headset mic", "mic-1"}, true);
  orvortc::sim::plugAudioDevice(2, {"Speakers", "spk-1"}, true);
  Pump();
  Make();
  DeviceSettings::Instance().SetAudioRecordDeviceId("mic-1");
  DeviceSettings::Instance().SetAudioPlayoutDeviceId("spk-1");
  // The UI thread keeps refreshing the lists until the worker has finished its check (its last
  // toast arrives through the UI thread).
  main->StartLocalAudio();
  for (int i = 0; i < 20000 && LastToast(3).empty(); ++i) {
    main->AudioRecordDeviceStateChanged("mic-x", true);
    main->AudioPlayoutDeviceStateChanged("spk-x", true);
    Pump();
  }
  EXPECT_NE(LastToast(2).find(L"[Headset mic]"), std::wstring::npos);
  EXPECT_NE(LastToast(3).find(L"[Speakers]"), std::wstring::npos);
}

TEST_F(DevicesTest, UnpluggedSelectedDevicesFallBackAndOthersOnlyRefresh) {
  orvortc::sim::plugAudioDevice(2, {"Speakers", "spk-1"}, true);
  orvortc::sim::plugAudioDevice(2, {"Headphones", "spk-2"}, true);
  orvortc::sim::plugAudioDevice(1, {"Headset mic", "mic-1"}, true);
  orvortc::sim::plugAudioDevice(1, {"Desk mic", "mic-2"}, true);
  Pump();
  Make();
  DeviceSettings::Instance().SetAudioPlayoutDeviceId("spk-1");
  DeviceSettings::Instance().SetAudioRecordDeviceId("mic-1");
  TextRecorder rec({132194, 132195, 132176, 132177});
  main->AudioPlayoutDeviceStateChanged("spk-2", false);  // not the selected one
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132195), 1);
  EXPECT_EQ(rec.Count(132176), 0);
  orvortc::sim::plugAudioDevice(2, {"Speakers", "spk-1"}, false);
  Pump();
  main->AudioPlayoutDeviceStateChanged("spk-1", false);
  ASSERT_EQ(rec.Count(132176), 1);
  for (auto& r : rec.got)
    if (r.id == 132176) { EXPECT_EQ(r.text, "default"); }
  main->AudioRecordDeviceStateChanged("mic-1", false);
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132177), 1);
  EXPECT_EQ(rec.Count(132194), 1);
}

TEST_F(DevicesTest, CamerasCreateTheLocalStreamAndFollowPlugAndUnplug) {
  // An initialised engine makes capture streams (it stays so: later tests only need its meeting
  // object, which an uninitialised engine would not have).
  static RtcViewController view;
  auto* engine = OrvoMeetEngine::GetInstance();
  engine->uninit();
  ASSERT_EQ(engine->init(&view, "app", "https://media.example"), 0);
  RegisterDoubles();
  orvortc::sim::plugCamera({"Front camera", "cam-1"}, true);
  Pump();
  Make();
  main->GetMemberListInfo()->AddOrUpdateUser(MemberInfo{0});
  CommonInfo::GetInstance()->SetLocalVideoStreamId(-1);
  DeviceSettings::Instance().SetVideoCaptureDevice("cam-gone");
  TextRecorder rec({132196, 132175});
  g_calls.clear();
  // Plugged in while there is no local stream: the stream is created and the video started.
  orvortc::sim::plugCamera({"Side camera", "cam-2"}, true);
  Pump();
  main->VideoCaptureDeviceStateChange("cam-2", true);
  EXPECT_GT(CommonInfo::GetInstance()->GetLocalVideoStreamId(), 0);
  EXPECT_EQ(DeviceSettings::Instance().GetVideoCaptureDevice(), "default");
  EXPECT_FALSE(main->GetCurrentCameraId().empty());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"video start self video " +
                                               std::to_string(CommonInfo::GetInstance()->GetSelfUserId())}));
  // Another camera while a stream exists: only the list.
  g_calls.clear();
  int stream = CommonInfo::GetInstance()->GetLocalVideoStreamId();
  orvortc::sim::plugCamera({"Third camera", "cam-3"}, true);
  Pump();
  main->VideoCaptureDeviceStateChange("cam-3", true);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(CommonInfo::GetInstance()->GetLocalVideoStreamId(), stream);
  // The camera in use is removed: switch to the first one left.
  std::string current = main->GetCurrentCameraId();
  orvortc::sim::plugCamera({"", current}, false);
  Pump();
  main->VideoCaptureDeviceStateChange(current, false);
  ASSERT_EQ(rec.Count(132175), 1);
  for (auto& r : rec.got)
    if (r.id == 132175) {
      EXPECT_NE(r.text, current);
      EXPECT_FALSE(r.text.empty());
      EXPECT_EQ(r.value, 1);
    }
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132196), 3);
}

}  // namespace
