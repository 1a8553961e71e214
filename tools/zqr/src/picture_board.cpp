#include "zqr/picture_board.h"

#include <nlohmann/json.hpp>

namespace zqr {

Scenario pictureBoard(const std::vector<BoardPicture>& pictures, uint32_t lengthMs) {
  using nlohmann::json;
  const std::string board = "picture-board";
  Scenario sc;
  sc.header.canvasWidth = 1280;
  sc.header.canvasHeight = 720;
  PcmSource audio;
  audio.id = 1;
  audio.endMs = lengthMs;
  sc.pcm.push_back(audio);
  const json doc = {{"cmd", "resource"},
                    {"resource", {{"creator", "5"}, {"curpage", "7 100"}, {"name", "board"},
                                  {"pagelist", {"7 100"}}, {"ver", 0}}},
                    {"resourceId", "d1"}, {"resourceType", "doc"}, {"userId", "5"}};
  const json active = {{"cmd", "resource"}, {"resource", {{"list", {"d1"}}}}, {"resourceId", "activeDoc"},
                       {"resourceType", "active"}, {"userId", "5"}};
  sc.whiteboard.push_back({100, board, 0, 0, doc.dump()});
  sc.whiteboard.push_back({110, board, 0, 0, active.dump()});
  uint32_t ts = 200;
  uint32_t seq = 1;
  for (const BoardPicture& p : pictures) {
    const json object = {{"shape", "image"},
                         {"data", {p.left, p.top, p.right, p.bottom}},
                         {"image", {{"url", p.url}, {"width", p.width}, {"height", p.height}}},
                         {"order", "normal"},
                         {"orderTime", "2026-01-01T00:00:00.000Z"},
                         {"visible", true}};
    const json draw = {{"cmd", "draw"},      {"version", 2},  {"userId", "5"},         {"name", "ann"},
                       {"nodeId", "7"},      {"objSeq", seq++}, {"pageId", "7 100"},
                       {"ntpTime", "2026-01-01T00:00:00.000Z"}, {"timestamp", 1}, {"object", object}};
    sc.whiteboard.push_back({ts, board, 0, 1, draw.dump()});
    ts += 10;
  }
  const std::string view = json{{"minx", 0}, {"miny", 0}, {"width", 1280}, {"height", 720}}.dump();
  for (; ts < lengthMs; ts += 100) sc.whiteboard.push_back({ts, board, 1, 1, view});
  return sc;
}

}  // namespace zqr
