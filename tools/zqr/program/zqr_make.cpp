// zqr_make: writes a recording (.zqr) from a JSON scenario.
//
//   zqr_make SCENARIO.json OUT.zqr [ELEMENTARY_FOLDER]
//   zqr_make --sample[=SECONDS] OUT.zqr [ELEMENTARY_FOLDER]   (the built-in sample, 20 s by default)
//
// Scenario keys (all optional): "canvas": [w, h], "byte26", "audioFormat",
// "pcm": [{"id", "rate", "channels", "frequency", "blockMs", "startMs", "endMs", "gaps": [[a, b]],
//          "endMarker"}],
// "aac": [{"id", "rate", "channels", "frequency", "startMs", "endMs"}],
// "video": [{"type": "camera"|"screen", "user", "stream", "width", "height", "fps", "startMs",
//            "endMs", "pattern", "color": [r, g, b], "rotation", "mirror", "gop", "endMarker",
//            "name", "gaps": [[a, b]]}],
// "whiteboard": [{"ts", "board", "vision", "render", "data"}],
// "events": [{"ts", "layout": m} | {"ts", "speakers": [ids]} | {"ts", "paused": bool} |
//            {"ts", "speaker": id} | {"ts", "audioFormat": [fmt, ch, bps, rate, sampleFormat]} |
//            {"ts", "raw": [bytes]}].
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "transc/annotation_id.h"
#include "zqr/scenario.h"

namespace {

using nlohmann::json;

template <class T>
T get(const json& j, const char* key, T fallback) {
  return j.contains(key) ? j.at(key).get<T>() : fallback;
}

// A whiteboard "draw" message of one shape on the sample's page.
std::string drawMessage(uint32_t seq, const json& object) {
  json msg = {{"cmd", "draw"},          {"version", 2},    {"userId", "1001"}, {"name", "sample"},
              {"nodeId", "7"},          {"objSeq", seq},   {"pageId", "7 100"},
              {"ntpTime", "2026-01-01T00:00:00.000Z"}, {"timestamp", 1}, {"object", object}};
  return msg.dump();
}

json shapeObject(const char* shape, std::vector<float> points, uint32_t lineColour, uint32_t fillColour = 0,
                 const char* fillType = "") {
  return {{"shape", shape},
          {"data", points},
          {"order", "normal"},
          {"orderTime", "2026-01-01T00:00:00.000Z"},
          {"style", {{"filltype", fillType}, {"fillcolor", fillColour}, {"linecolor", lineColour}, {"linewidth", 8}}},
          {"visible", true}};
}

// The board's document with one page, made active: what a meeting sends before any drawing.
std::vector<std::string> boardOpening() {
  const json doc = {{"cmd", "resource"},
                    {"resource", {{"creator", "1001"}, {"curpage", "7 100"}, {"name", "board"},
                                  {"pagelist", {"7 100"}}, {"ver", 0}}},
                    {"resourceId", "d1"}, {"resourceType", "doc"}, {"userId", "1001"}};
  const json active = {{"cmd", "resource"}, {"resource", {{"list", {"d1"}}}}, {"resourceId", "activeDoc"},
                       {"resourceType", "active"}, {"userId", "1001"}};
  return {doc.dump(), active.dump()};
}

// The built-in sample, `seconds` long (20 by default): a 720p canvas, two cameras at 15 fps and a
// screen share of moving patterns, a whiteboard with pen strokes, a rectangle and text, an
// annotation over the share, two PCM sources; gallery, then in-parallel from half the length; a
// pause from 60 % to 70 % of it (12 s to 14 s of 20) during which nothing is recorded.
zqr::Scenario sample(uint32_t seconds) {
  const uint32_t end = seconds * 1000;
  const std::pair<uint32_t, uint32_t> pause{end * 6 / 10, end * 7 / 10};
  zqr::Scenario sc;
  sc.header.canvasWidth = 1280;
  sc.header.canvasHeight = 720;
  zqr::PcmSource a;
  a.id = 1;
  a.frequency = 440;
  a.endMs = end;
  a.gaps = {pause};
  zqr::PcmSource b;
  b.id = 2;
  b.sampleRate = 16000;
  b.channels = 1;
  b.frequency = 1000;
  b.startMs = end / 10;
  b.endMs = end * 9 / 10;
  b.gaps = {pause};
  sc.pcm = {a, b};
  for (uint64_t user : {uint64_t{1001}, uint64_t{1002}}) {
    zqr::VideoSource cam;
    cam.userId = user;
    cam.pattern = true;
    cam.endMs = end;
    cam.gaps = {pause};
    sc.video.push_back(cam);
  }
  zqr::VideoSource screen;
  screen.type = orvortc::kBlockScreen;
  screen.userId = 1003;
  screen.pattern = true;
  screen.width = 640;
  screen.height = 360;
  screen.endMs = end;
  screen.gaps = {pause};
  sc.video.push_back(screen);

  // Shapes come a little after the start so that each lands in its own composition pass.
  const std::string board = "sample-board";
  const std::string annotation = makeAnnotationId(1003, 0, true);
  uint32_t ts = 100;
  for (const std::string& text : boardOpening()) {
    sc.whiteboard.push_back({ts, board, 0, 0, text});
    sc.whiteboard.push_back({ts, annotation, 0, 0, text});
    ts += 10;
  }
  uint32_t seq = 1;
  sc.whiteboard.push_back({end / 20, board, 0, 1,
                           drawMessage(seq++, shapeObject("pen", {100, 100, 200, 180, 300, 120, 420, 220}, 0x0000ffffu))});
  sc.whiteboard.push_back({end / 20 + 200, board, 0, 1,
                           drawMessage(seq++, shapeObject("pen", {100, 400, 250, 350, 400, 450}, 0x008000ffu))});
  sc.whiteboard.push_back({end / 10, board, 0, 1,
                           drawMessage(seq++, shapeObject("rect", {600, 150, 1000, 450}, 0x7f00ffffu, 0xff0000ffu, "color"))});
  json text = {{"shape", "text"},
               {"data", {150, 550, 700, 620}},
               {"order", "normal"},
               {"orderTime", "2026-01-01T00:00:00.000Z"},
               {"text", "sample board"},
               {"font", {{"format", "normal"}, {"color", 0x000000ffu}, {"size", 48}, {"data", ""}}},
               {"visible", true}};
  sc.whiteboard.push_back({end / 10 + 200, board, 0, 1, drawMessage(seq++, text)});
  sc.whiteboard.push_back({end / 10 + 300, board, 1, 1, json{{"minx", 0}, {"miny", 0}, {"width", 1280}, {"height", 720}}.dump()});
  // An annotation page is in pixels of the picture it lies on: the 640 x 360 share.
  json stroke = shapeObject("pen", {40, 40, 200, 240, 360, 80, 600, 280}, 0xffff00ffu);
  stroke["style"]["linewidth"] = 8;
  sc.whiteboard.push_back({end / 5, annotation, 0, 1, drawMessage(seq++, stroke)});

  orvortc::LayoutUpdateEvent gallery;
  gallery.mode = 0;
  sc.events.push_back({0, zqr::eventBody(gallery)});
  orvortc::LayoutUpdateEvent inParallel;
  inParallel.mode = 2;
  sc.events.push_back({end / 2, zqr::eventBody(inParallel)});
  orvortc::PauseResumeEvent paused;
  paused.paused = true;
  sc.events.push_back({pause.first, zqr::eventBody(paused)});
  orvortc::PauseResumeEvent resumed;
  resumed.paused = false;
  sc.events.push_back({pause.second, zqr::eventBody(resumed)});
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
    for (const json& g : v.value("gaps", json::array())) s.gaps.emplace_back(g.at(0).get<uint32_t>(), g.at(1).get<uint32_t>());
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
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: zqr_make SCENARIO.json|--sample[=SECONDS] OUT.zqr [ELEMENTARY_FOLDER]\n"
                      "  Writes a meeting recording (.zqr) from a JSON scenario, or the built-in\n"
                      "  sample (20 s default).\n",
                      stdout) < 0;
  if (argc < 3) {
    std::fprintf(stderr, "usage: zqr_make SCENARIO.json|--sample[=SECONDS] OUT.zqr [ELEMENTARY_FOLDER]\n");
    return 2;
  }
  zqr::Scenario scenario;
  try {
    const std::string first = argv[1];
    if (first == "--sample" || first.rfind("--sample=", 0) == 0) {
      const uint32_t seconds = first == "--sample" ? 20 : static_cast<uint32_t>(std::stoul(first.substr(9)));
      if (seconds < 1 || seconds > 3600) throw std::invalid_argument("sample length out of 1..3600 s");
      scenario = sample(seconds);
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
