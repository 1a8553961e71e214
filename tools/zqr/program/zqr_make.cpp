// zqr_make: writes a recording (.zqr) from a JSON scenario.
//
//   zqr_make SCENARIO.json OUT.zqr [ELEMENTARY_FOLDER]
//   zqr_make --sample OUT.zqr [ELEMENTARY_FOLDER]     (a built-in 3-second sample)
//
// Scenario keys (all optional): "canvas": [w, h], "byte26", "audioFormat",
// "pcm": [{"id", "rate", "channels", "frequency", "blockMs", "startMs", "endMs", "gaps": [[a, b]],
//          "endMarker"}],
// "aac": [{"id", "rate", "channels", "frequency", "startMs", "endMs"}],
// "video": [{"type": "camera"|"screen", "user", "stream", "width", "height", "fps", "startMs",
//            "endMs", "pattern", "color": [r, g, b], "rotation", "mirror", "gop", "endMarker",
//            "name"}],
// "whiteboard": [{"ts", "board", "vision", "render", "data"}],
// "events": [{"ts", "layout": m} | {"ts", "speakers": [ids]} | {"ts", "paused": bool} |
//            {"ts", "speaker": id} | {"ts", "audioFormat": [fmt, ch, bps, rate, sampleFormat]} |
//            {"ts", "raw": [bytes]}].
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "zqr/scenario.h"

namespace {

using nlohmann::json;

template <class T>
T get(const json& j, const char* key, T fallback) {
  return j.contains(key) ? j.at(key).get<T>() : fallback;
}

zqr::Scenario sample() {
  zqr::Scenario sc;
  sc.header.canvasWidth = 640;
  sc.header.canvasHeight = 360;
  zqr::PcmSource a;
  a.id = 1;
  a.frequency = 440;
  a.endMs = 3000;
  zqr::PcmSource b;
  b.id = 2;
  b.sampleRate = 16000;
  b.channels = 1;
  b.frequency = 1000;
  b.startMs = 500;
  b.endMs = 2500;
  sc.pcm = {a, b};
  zqr::VideoSource cam;
  cam.userId = 1001;
  cam.endMs = 3000;
  zqr::VideoSource screen;
  screen.type = orvortc::kBlockScreen;
  screen.userId = 1002;
  screen.pattern = true;
  screen.width = 640;
  screen.height = 360;
  screen.endMs = 3000;
  sc.video = {cam, screen};
  orvortc::LayoutUpdateEvent layout;
  layout.mode = 1;
  sc.events.push_back({0, zqr::eventBody(layout)});
  return sc;
}

zqr::Scenario fromJson(const json& j) {
  zqr::Scenario sc;
  if (j.contains("canvas")) {
    sc.header.canvasWidth = j["canvas"].at(0).get<uint16_t>();
    sc.header.canvasHeight = j["canvas"].at(1).get<uint16_t>();
  }
  sc.header.canvasExtra = get<uint8_t>(j, "byte26", 0);
  sc.header.audioFormat = get<uint8_t>(j, "audioFormat", 0);
  for (const json& p : j.value("pcm", json::array())) {
    zqr::PcmSource s;
    s.id = get<uint8_t>(p, "id", 0);
    s.sampleRate = get<uint32_t>(p, "rate", 48000);
    s.channels = get<uint8_t>(p, "channels", 2);
    s.frequency = get<double>(p, "frequency", 440);
    s.blockMs = get<uint32_t>(p, "blockMs", 20);
    s.startMs = get<uint32_t>(p, "startMs", 0);
    s.endMs = get<uint32_t>(p, "endMs", 1000);
    s.endMarker = get<bool>(p, "endMarker", true);
    for (const json& g : p.value("gaps", json::array())) s.gaps.emplace_back(g.at(0).get<uint32_t>(), g.at(1).get<uint32_t>());
    sc.pcm.push_back(s);
  }
  for (const json& p : j.value("aac", json::array())) {
    zqr::AacSource s;
    s.id = get<uint8_t>(p, "id", 0);
    s.sampleRate = get<uint32_t>(p, "rate", 48000);
    s.channels = get<uint8_t>(p, "channels", 2);
    s.frequency = get<double>(p, "frequency", 440);
    s.startMs = get<uint32_t>(p, "startMs", 0);
    s.endMs = get<uint32_t>(p, "endMs", 1000);
    sc.aac.push_back(s);
  }
  for (const json& v : j.value("video", json::array())) {
    zqr::VideoSource s;
    s.type = get<std::string>(v, "type", "camera") == "screen" ? orvortc::kBlockScreen : orvortc::kBlockVideo;
    s.userId = get<uint64_t>(v, "user", 1);
    s.streamId = get<uint32_t>(v, "stream", 0);
    s.width = get<int>(v, "width", 320);
    s.height = get<int>(v, "height", 240);
    s.fps = get<int>(v, "fps", 15);
    s.startMs = get<uint32_t>(v, "startMs", 0);
    s.endMs = get<uint32_t>(v, "endMs", 1000);
    s.pattern = get<bool>(v, "pattern", false);
    if (v.contains("color")) {
      s.red = v["color"].at(0).get<uint8_t>();
      s.green = v["color"].at(1).get<uint8_t>();
      s.blue = v["color"].at(2).get<uint8_t>();
    }
    s.rotation = get<uint8_t>(v, "rotation", 0);
    s.mirror = get<uint8_t>(v, "mirror", 0);
    s.gop = get<int>(v, "gop", 30);
    s.endMarker = get<bool>(v, "endMarker", true);
    s.name = get<std::string>(v, "name", "");
    sc.video.push_back(s);
  }
  for (const json& w : j.value("whiteboard", json::array())) {
    sc.whiteboard.push_back({get<uint32_t>(w, "ts", 0), get<std::string>(w, "board", ""),
                             get<uint8_t>(w, "vision", 0), get<uint8_t>(w, "render", 1),
                             get<std::string>(w, "data", "")});
  }
  for (const json& e : j.value("events", json::array())) {
    zqr::EventItem item;
    item.timestamp = get<uint32_t>(e, "ts", 0);
    if (e.contains("layout")) {
      orvortc::LayoutUpdateEvent ev;
      ev.mode = e["layout"].get<uint8_t>();
      item.payload = zqr::eventBody(ev);
    } else if (e.contains("speakers")) {
      orvortc::AslUpdateEvent ev;
      ev.userIds = e["speakers"].get<std::vector<uint64_t>>();
      item.payload = zqr::eventBody(ev);
    } else if (e.contains("paused")) {
      orvortc::PauseResumeEvent ev;
      ev.paused = e["paused"].get<bool>();
      item.payload = zqr::eventBody(ev);
    } else if (e.contains("speaker")) {
      orvortc::SpeakerUpdateEvent ev;
      ev.userId = e["speaker"].get<uint64_t>();
      item.payload = zqr::eventBody(ev);
    } else if (e.contains("audioFormat")) {
      const json& f = e["audioFormat"];
      orvortc::AudioFormatUpdateEvent ev;
      ev.format = {f.at(0).get<uint8_t>(), f.at(1).get<uint8_t>(), f.at(2).get<uint8_t>(),
                   f.at(3).get<uint32_t>(), f.at(4).get<int32_t>()};
      item.payload = zqr::eventBody(ev);
    } else if (e.contains("raw")) {
      item.payload = e["raw"].get<std::vector<uint8_t>>();
    }
    sc.events.push_back(item);
  }
  return sc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zqr_make SCENARIO.json|--sample OUT.zqr [ELEMENTARY_FOLDER]\n");
    return 2;
  }
  zqr::Scenario scenario;
  try {
    if (std::string(argv[1]) == "--sample") {
      scenario = sample();
    } else {
      std::ifstream in(argv[1]);
      if (!in) {
        std::fprintf(stderr, "zqr_make: cannot read %s\n", argv[1]);
        return 1;
      }
      scenario = fromJson(json::parse(in));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zqr_make: bad scenario: %s\n", e.what());
    return 1;
  }
  std::string error;
  if (!zqr::writeScenario(scenario, argv[2], argc > 3 ? argv[3] : "", &error)) {
    std::fprintf(stderr, "zqr_make: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
