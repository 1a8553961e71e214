// The device lists read from the engine and the device-list JSON.
#include "main_testbed.h"

#include <orvortc/rtc_sim.h>
#include <qevsdk/device_settings.h>

using namespace maintest;

namespace {

class DevicesTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    orvortc::sim::reset();
    for (auto& d : orvortc::sim::audioDevices(1)) orvortc::sim::plugAudioDevice(1, d, false);
    for (auto& d : orvortc::sim::audioDevices(2)) orvortc::sim::plugAudioDevice(2, d, false);
    for (auto& d : orvortc::sim::cameras()) orvortc::sim::plugCamera(d, false);
    Pump();
  }
  void TearDown() override {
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

}  // namespace
