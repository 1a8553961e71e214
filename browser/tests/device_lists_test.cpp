// The SDK's device-list text read into the settings pages' lists, and the texts the pages get
// from them.
#include "browser/page_devices.h"

#include <json/json.h>

#include <gtest/gtest.h>

namespace {

namespace pd = client::page_devices;

// Two microphones, one camera, two speakers, as the SDK writes them.
const char kFixture[] = R"({
  "audiodefault" : "mic-2",
  "audiodevices" : [ { "id" : "default", "name" : "Default", "num" : 50 },
                     { "id" : "mic-2", "name" : "Desk mic", "num" : 25 } ],
  "playoutdefault" : "spk-1",
  "playoutdevices" : [ { "id" : "default", "name" : "Default", "num" : 0 },
                       { "id" : "spk-1", "name" : "Speakers", "num" : 70 } ],
  "videodefault" : "cam-1",
  "videodevices" : [ { "id" : "cam-1", "name" : "Front camera", "num" : 0 } ]
})";

std::string Ids(const client::PageDeviceList& list) {
  std::string out;
  for (const auto& d : list) out += d.id + "/" + d.name + "/" + std::to_string(d.num) + " ";
  return out;
}

TEST(DeviceLists, TheSdkTextFillsAllThreeListsAndTheirCurrentIds) {
  pd::Lists lists;
  ASSERT_TRUE(pd::Parse(kFixture, lists));
  EXPECT_EQ(Ids(*lists.microphones), "default/Default/50 mic-2/Desk mic/25 ");
  EXPECT_EQ(Ids(*lists.speakers), "default/Default/0 spk-1/Speakers/70 ");
  EXPECT_EQ(Ids(*lists.cameras), "cam-1/Front camera/0 ");
  EXPECT_EQ(lists.default_microphone, "mic-2");
  EXPECT_EQ(lists.default_speaker, "spk-1");
  EXPECT_EQ(lists.default_camera, "cam-1");

  // The exact text the page gets for the microphones: jsoncpp's styled form.
  EXPECT_EQ(pd::SelectText(lists, pd::kMicrophone),
            "{\n"
            "\t\"deviceId\" : \"mic-2\",\n"
            "\t\"deviceList\" : \n"
            "\t[\n"
            "\t\t{\n"
            "\t\t\t\"deviceId\" : \"default\",\n"
            "\t\t\t\"deviceName\" : \"Default\",\n"
            "\t\t\t\"num\" : 50\n"
            "\t\t},\n"
            "\t\t{\n"
            "\t\t\t\"deviceId\" : \"mic-2\",\n"
            "\t\t\t\"deviceName\" : \"Desk mic\",\n"
            "\t\t\t\"num\" : 25\n"
            "\t\t}\n"
            "\t]\n"
            "}\n");
  EXPECT_EQ(pd::SelectText(lists, pd::kCamera), "");
  EXPECT_EQ(pd::SelectText(lists, 0), "");
}

TEST(DeviceLists, AnswerCarriesTheListAsTextInsideAString) {
  pd::Lists lists;
  ASSERT_TRUE(pd::Parse(kFixture, lists));
  const struct {
    int type;
    std::vector<std::string> ids;  // empty with answer false: no answer text
    bool answer;
  } rows[] = {
      {1, {"cam-1"}, true},
      {2, {"default", "spk-1"}, true},
      {3, {"default", "mic-2"}, true},
      {5, {}, false},
      {0, {}, false},
      {-1, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    const std::string answer = pd::ListAnswer(lists, row.type);
    if (!row.answer) {
      EXPECT_EQ(answer, "");
      continue;
    }
    Json::Value root, inner;
    ASSERT_TRUE(Json::Reader().parse(answer, root));
    const Json::Value& text = root["data"]["deviceList"];
    ASSERT_TRUE(text.isString()) << answer;
    // The page parses a second time.
    ASSERT_TRUE(Json::Reader().parse(text.asString(), inner));
    ASSERT_TRUE(inner.isArray());
    std::vector<std::string> ids;
    for (const auto& item : inner) {
      ids.push_back(item["deviceId"].asString());
      EXPECT_TRUE(item["deviceName"].isString());
      EXPECT_TRUE(item["num"].isInt());
    }
    EXPECT_EQ(ids, row.ids);
  }
}

TEST(DeviceLists, MissingMembersEmptyTheirListButKeepTheCurrentIds) {
  const struct {
    const char* text;
    bool parsed;
    std::string microphones, speakers, cameras;
    const char *mic_id, *speaker_id, *camera_id;
  } rows[] = {
      // The SDK answers one type at a time: the other lists empty, their ids kept.
      {R"({"playoutdevices":[{"id":"spk-9","name":"USB","num":3}],"playoutdefault":"spk-9"})", true, "",
       "spk-9/USB/3 ", "", "mic-2", "spk-9", "cam-1"},
      {R"({"audiodevices":null,"audiodefault":""})", true, "", "", "", "", "spk-1", "cam-1"},
      // Wrong types count as absent; elements that are no object are skipped; members of the
      // wrong type inside an element read as empty.
      {R"({"audiodevices":{"id":"x"},"videodevices":[1,"cam",[2],{"id":7,"name":["n"],"num":"3"}],
          "playoutdevices":[{"id":"s","num":2.5}],"audiodefault":5,"videodefault":{"x":1},"playoutdefault":null})",
       true, "", "s//0 ", "//0 ", "mic-2", "spk-1", "cam-1"},
      {"[1,2]", true, "", "", "", "mic-2", "spk-1", "cam-1"},
      // Text that does not parse changes nothing.
      {"{\"audiodevices\":[", false, "default/Default/50 mic-2/Desk mic/25 ", "default/Default/0 spk-1/Speakers/70 ",
       "cam-1/Front camera/0 ", "mic-2", "spk-1", "cam-1"},
      {"", false, "default/Default/50 mic-2/Desk mic/25 ", "default/Default/0 spk-1/Speakers/70 ",
       "cam-1/Front camera/0 ", "mic-2", "spk-1", "cam-1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    pd::Lists lists;
    ASSERT_TRUE(pd::Parse(kFixture, lists));
    EXPECT_EQ(pd::Parse(row.text, lists), row.parsed);
    EXPECT_EQ(Ids(*lists.microphones), row.microphones);
    EXPECT_EQ(Ids(*lists.speakers), row.speakers);
    EXPECT_EQ(Ids(*lists.cameras), row.cameras);
    EXPECT_EQ(lists.default_microphone, row.mic_id);
    EXPECT_EQ(lists.default_speaker, row.speaker_id);
    EXPECT_EQ(lists.default_camera, row.camera_id);
  }
  // An empty list still gives the page an array.
  pd::Lists lists;
  pd::Parse(R"({"audiodefault":"kept"})", lists);
  Json::Value select;
  ASSERT_TRUE(Json::Reader().parse(pd::SelectText(lists, pd::kMicrophone), select));
  EXPECT_TRUE(select["deviceList"].isArray());
  EXPECT_EQ(select["deviceList"].size(), 0u);
  EXPECT_EQ(select["deviceId"].asString(), "kept");
}

TEST(DeviceLists, LevelsBecomeTruncatedPercent) {
  const struct {
    int32_t level;
    int percent;
  } rows[] = {{0, 0}, {16384, 50}, {32767, 100}, {327, 0}, {328, 1}, {32766, 99}};
  for (const auto& row : rows) EXPECT_EQ(pd::LevelPercent(row.level), row.percent) << row.level;
}

}  // namespace
