#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include "ControllerFixture.h"
#include "quira/QzBase64.h"

namespace quira::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The messages of a dump file, decoded; false when a record is cut.
bool readDump(const fs::path& path, std::vector<std::string>& out) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    const std::size_t n = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    pos += 4;
    if (bytes.size() - pos < n) return false;
    std::vector<std::uint8_t> text;
    Base64Decode(bytes.substr(pos, n), n, text);
    out.emplace_back(text.begin(), text.end());
    pos += n;
  }
  return true;
}

std::string docResource(const std::string& id, const std::vector<std::string>& pages) {
  return json{{"cmd", "resource"}, {"userId", "8"}, {"resourceType", "doc"}, {"resourceId", id},
              {"resource", {{"pagelist", pages}, {"curpage", pages.at(0)}, {"ver", 1}, {"creator", "8"}}}}
      .dump();
}

TEST_F(ControllerTest, DocumentExportWritesOnePagePerFrame) {
  ASSERT_EQ(ctl->onRecvMsg(docResource("d", {"9 1", "9 2", "9 3"})), 0);
  const fs::path dir = tmp.path() / "out";
  fs::create_directories(dir);
  ASSERT_EQ(ctl->saveDocPages("d", dir.string()), 0);
  EXPECT_EQ(ctl->saveDocPages("d", dir.string()), -2);
  for (int frame = 1; frame <= 3; ++frame) {
    ctl->drawFrame(nullptr);
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(fs::exists(dir / ("whiteboard_d_" + std::to_string(n) + ".png")), n <= frame) << frame << " " << n;
    }
  }
  EXPECT_EQ(cb.progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}, {3, 3}}));
  for (int n = 1; n <= 3; ++n) {
    int w = 0, h = 0, c = 0;
    stbi_uc* px = stbi_load((dir / ("whiteboard_d_" + std::to_string(n) + ".png")).c_str(), &w, &h, &c, 4);
    ASSERT_TRUE(px);
    stbi_image_free(px);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(canvasOf("9 " + std::to_string(n))->osrDraws.at(0).first, 1);  // the whole page
  }
  EXPECT_TRUE(cb.snapshots.empty());  // document pages are reported by progress only
  // Done: a view snapshot goes through the canvas again, and the next export starts normally.
  ASSERT_EQ(ctl->snapshot(0, (dir / "view.png").string()), 0);
  ctl->drawFrame(nullptr);
  ASSERT_EQ(cb.snapshots.size(), 1u);
  EXPECT_EQ(cb.snapshots[0], (std::pair<int, std::string>{0, (dir / "view.png").string()}));
  EXPECT_EQ(ctl->saveDocPages("d", dir.string()), 0);
}

TEST_F(ControllerTest, DocumentIdsFromMessagesStayInsideTheFolder) {
  ASSERT_EQ(ctl->onRecvMsg(docResource("../x", {"9 1"})), 0);
  const fs::path dir = tmp.path() / "deep" / "out";
  fs::create_directories(dir);
  ASSERT_EQ(ctl->saveDocPages("../x", dir.string()), 0);
  ctl->drawFrame(nullptr);
  ASSERT_EQ(canvasOf("9 1")->osrDraws.size(), 1u);
  const fs::path written = canvasOf("9 1")->osrDraws[0].second;
  EXPECT_EQ(fs::weakly_canonical(written).parent_path(), fs::weakly_canonical(dir));
  EXPECT_TRUE(fs::exists(written));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ControllerTest, EmptyBoardDumpsThreeRecords) {
  const fs::path file = tmp.path() / "dump.bin";
  ASSERT_EQ(ctl->dumpAll(file.string()), 0);
  std::vector<std::string> records;
  ASSERT_TRUE(readDump(file, records));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(json::parse(records[0])["cmd"], "setting");
  EXPECT_EQ(json::parse(records[1])["resourceType"], "doc");
  EXPECT_EQ(json::parse(records[2])["resourceType"], "active");
  EXPECT_EQ(ctl->dumpAll((tmp.path() / "no" / "such" / "dir").string()), -4);
}

TEST_F(ControllerTest, FittedPageGivesItsBackgroundARectangle) {
  ctl->setWhiteboardViewSize(800.f, 600.f);
  const auto png = makePng(400, 300);
  images.addImageFromMem("bg.png", png.data(), static_cast<int>(png.size()));
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"draw","version":2,"userId":"5","nodeId":"7","objSeq":1,"pageId":"0 65536",)"
                           R"("ntpTime":"t","timestamp":1,"object":{"shape":"image","order":"bg","image":{"url":"bg.png","width":1,"height":1}}})"),
            0);
  auto bg = canvasOf("0 65536")->bg();
  ASSERT_TRUE(bg);
  EXPECT_FALSE(std::isnan(bg->rect.left));
  EXPECT_EQ(bg->rectCalls, 1);
}

// A board of two documents, every shape type, page views, thumbnails and a shared view.
std::vector<std::string> boardMessages(CQuiraWbControllerImpl& writer) {
  std::vector<std::string> m{docResource("d2", {"9 1", "9 2"})};
  m.push_back(R"({"cmd":"resource","userId":"8","resourceType":"thumbUrl","resourceId":"d2-thumbUrl",)"
              R"("resource":{"thumbUrl":["t1","t2"]}})");
  // A page view of the default board (the views of other documents: the test below).
  m.push_back(json{{"cmd", "resource"}, {"userId", "8"}, {"resourceType", "pageVision"},
                   {"resourceId", "pageVision-default-0 65536"},
                   {"resource", {{"minx", 10}, {"miny", 20}, {"width", 400}, {"height", 300}}}}
                  .dump());
  std::uint32_t seq = 1;
  for (std::int32_t type : {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18}) {
    QzShapeInfo r;
    r.type = type;
    r.userId = 8;
    r.pageId = seq % 2 ? "0 65536" : "9 2";
    r.points = {1.5f, 2.f, 3.f, 4.5f};
    r.lineColor = {1.f, 0.f, 0.f, 1.f};
    r.lineWidth = 3;
    r.text = QzTextInfo{0x2000, {0.f, 0.f, 1.f, 1.f}, 24, "hé", "Zm9u"};
    r.image = QzImageInfo{"img1", 40, 30, "", ""};
    r.media = QzMediaInfo{"http://m/v.mp4", ""};
    r.order = 2;
    r.orderTime = "2024-01-02T03:04:05.00" + std::to_string(seq % 10) + "Z";
    r.visible = true;
    r.mask = type == 16 || type == 17 ? kMaskMedia
             : type == 7              ? kMaskPoints | kMaskText | kMaskOrder | kMaskVisible
             : type == 6 || type == 18 ? kMaskPoints | kMaskImage | kMaskOrder | kMaskVisible
                                       : kMaskPoints | kMaskStyle | kMaskOrder | kMaskVisible;
    m.push_back(writer.toDrawJson(shapeId{8, seq++}, r));
  }
  return m;
}

TEST(ControllerDump, DumpLoadDumpGivesTheSameRecords) {
  qev::win32::clock::ManualScope manual;  // every "timestamp" stays 0
  FakeObjectFactory factory;
  TempDir tmp;
  TestImageMgr images{tmp.path()};
  const auto png = makePng(40, 30);
  images.addImageFromMem("img1", png.data(), static_cast<int>(png.size()));
  RecordingCallback cbA, cbB;
  auto a = makeController(QuiraWbControllerParam{}, &images, &cbA);
  auto b = makeController(QuiraWbControllerParam{}, &images, &cbB);
  ASSERT_TRUE(a && b);
  for (auto* c : {a.get(), b.get()}) {
    c->setUserInfo(11, "a");
    c->setWhiteboardViewSize(800.f, 600.f);
  }
  for (const auto& text : boardMessages(*a)) ASSERT_EQ(a->onRecvMsg(text), 0) << text;
  ASSERT_EQ(a->startVisionShare(), 0);
  const fs::path first = tmp.path() / "a.dump", second = tmp.path() / "b.dump";
  ASSERT_EQ(a->dumpAll(first.string()), 0);
  b->loadWhiteBoard(first.string());
  ASSERT_EQ(b->startVisionShare(), 0);
  ASSERT_EQ(b->dumpAll(second.string()), 0);
  std::vector<std::string> ra, rb;
  ASSERT_TRUE(readDump(first, ra));
  ASSERT_TRUE(readDump(second, rb));
  // setting, a page view, 2 docs, thumbs, active, vision and 15 draws.
  ASSERT_EQ(ra.size(), 1u + 1u + 2u + 1u + 1u + 1u + 15u);
  std::map<std::string, int> kinds;
  for (const auto& r : ra) {
    const json j = json::parse(r);
    ++kinds[j.contains("resourceType") ? j["resourceType"].get<std::string>() : j["cmd"].get<std::string>()];
  }
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"setting", 1}, {"pageVision", 1}, {"doc", 2}, {"thumbUrl", 1},
                                                {"active", 1}, {"vision", 1}, {"draw", 15}}));
  // Each controller stamps its own start time into what it writes; the rest is the same text.
  ASSERT_EQ(ra.size(), rb.size());
  for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(maskNtp(ra[i]), maskNtp(rb[i])) << i;

  // The full-state record: the same board without "setting" and "thumbUrl".
  ASSERT_EQ(a->recordFullState(), 0);
  ASSERT_EQ(cbA.records.size(), ra.size() - 2);
  for (const auto& r : cbA.records) {
    EXPECT_EQ(r.find("\"cmd\":\"setting\""), std::string::npos);
    EXPECT_EQ(r.find("thumbUrl"), std::string::npos);
  }
  EXPECT_EQ(json::parse(cbA.records[0])["resourceType"], "doc");
}

// Three documents, each with a page view of its own and shapes of two owners: a dump loaded into
// a fresh controller dumps the same bytes, and the first dump keeps every view and owner.
TEST(ControllerDump, ThreeDocumentsWithViewsAndOwnersRoundTripToTheSameBytes) {
  qev::win32::clock::ManualScope manual;
  FakeObjectFactory factory;
  TempDir tmp;
  TestImageMgr images{tmp.path()};
  RecordingCallback cbA, cbB;
  auto a = makeController(QuiraWbControllerParam{}, &images, &cbA);
  auto b = makeController(QuiraWbControllerParam{}, &images, &cbB);
  ASSERT_TRUE(a && b);
  for (auto* x : {a.get(), b.get()}) {
    x->setUserInfo(11, "me");
    x->setWhiteboardViewSize(800.f, 600.f);
  }
  auto doc = [](const std::string& id, const std::string& creator, const std::vector<std::string>& pages) {
    return json{{"cmd", "resource"}, {"userId", creator}, {"name", creator == "8" ? "Ann" : "Bo"},
                {"resourceType", "doc"}, {"resourceId", id},
                {"resource", {{"pagelist", pages}, {"curpage", pages.at(0)}, {"ver", 1}, {"creator", creator}}}}
        .dump();
  };
  auto view = [](const std::string& doc, const std::string& page, int x) {
    return json{{"cmd", "resource"}, {"userId", "9"}, {"name", "Bo"}, {"resourceType", "pageVision"},
                {"resourceId", "pageVision-" + doc + "-" + page},
                {"resource", {{"minx", x}, {"miny", 20}, {"width", 400}, {"height", 300}}}}
        .dump();
  };
  auto pen = [](const std::string& user, const std::string& name, int seq, const std::string& page) {
    return json{{"cmd", "draw"}, {"version", 2}, {"userId", user}, {"name", name}, {"nodeId", user},
                {"objSeq", seq}, {"pageId", page}, {"ntpTime", "t"}, {"timestamp", 0},
                {"object", {{"shape", "pen"}, {"data", {1.5, 2.0, 30.0, 40.5}}, {"order", "normal"},
                            {"orderTime", "2024-01-02T03:04:05.00" + std::to_string(seq) + "Z"},
                            {"style", {{"linecolor", 65535}, {"linewidth", 3}, {"fillcolor", 0}, {"filltype", ""}}},
                            {"visible", true}}}}
        .dump();
  };
  const std::vector<std::string> board = {
      doc("d2", "8", {"9 1", "9 2"}),
      doc("d3", "9", {"10 1"}),
      view("default", "0 65536", 10),
      view("d2", "9 2", 30),
      view("d3", "10 1", 50),
      pen("8", "Ann", 1, "0 65536"),
      pen("9", "Bo", 2, "9 2"),
      pen("8", "Ann", 3, "10 1"),
      pen("9", "Bo", 4, "10 1"),
  };
  for (const auto& text : board) ASSERT_EQ(a->onRecvMsg(text), 0) << text;
  ASSERT_EQ(a->startVisionShare(), 0);
  const fs::path first = tmp.path() / "a.dump", second = tmp.path() / "b.dump";
  ASSERT_EQ(a->dumpAll(first.string()), 0);
  b->loadWhiteBoard(first.string());
  ASSERT_EQ(b->startVisionShare(), 0);
  ASSERT_EQ(b->dumpAll(second.string()), 0);

  std::vector<std::string> ra, rb;
  ASSERT_TRUE(readDump(first, ra));
  ASSERT_TRUE(readDump(second, rb));
  std::map<std::string, json> views;
  std::set<std::string> drawOwners, docCreators;
  for (const auto& r : ra) {
    const json j = json::parse(r);
    if (j.value("resourceType", "") == "pageVision") views[j["resourceId"]] = j;
    if (j.value("resourceType", "") == "doc") docCreators.insert(j["resource"]["creator"].get<std::string>());
    if (j["cmd"] == "draw") drawOwners.insert(j["userId"].get<std::string>() + "=" + j["name"].get<std::string>());
  }
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views["pageVision-d2-9 2"]["resource"]["minx"], 30);
  EXPECT_EQ(views["pageVision-d3-10 1"]["resource"]["minx"], 50);
  EXPECT_EQ(views["pageVision-d3-10 1"]["userId"], "9");
  EXPECT_EQ(views["pageVision-d3-10 1"]["name"], "Bo");
  EXPECT_EQ(docCreators, (std::set<std::string>{"default", "8", "9"}));
  EXPECT_EQ(drawOwners, (std::set<std::string>{"8=Ann", "9=Bo"}));
  // A loaded board dumps what was loaded, byte for byte but for the time at which each controller
  // started, which it stamps into every message.
  ASSERT_EQ(ra.size(), rb.size());
  for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(maskNtp(ra[i]), maskNtp(rb[i])) << i;
}

}  // namespace
}  // namespace quira::test
