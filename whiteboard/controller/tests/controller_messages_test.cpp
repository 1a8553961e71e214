#include "ControllerFixture.h"

#include "quira/QuiraWireNames.h"

namespace quira::test {
namespace {

TEST_F(ControllerTest, MalformedEnvelopesFailWithTheLogLine) {
  for (const char* text : {"not json", "[1,2]", "{}", R"({"cmd":5})", R"({"cmd":"draw","userId":"x"})",
                           R"({"cmd":"draw","nodeId":"99999999999999999999"})", R"({"cmd":"resource"})",
                           R"({"cmd":"message","message":"aGk="})", "{\"cmd\":\"x\" /* c */}"}) {
    LogCapture log;
    EXPECT_EQ(ctl->onRecvMsg(text), -1) << text;
    EXPECT_TRUE(log.contains(std::string("CQuiraWbControllerImpl::onRecvMsg str = ") + text)) << text;
    EXPECT_TRUE(log.contains(", exception ")) << text;
  }
  LogCapture log;
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"unknown"})"), -1);
  EXPECT_TRUE(log.lines.empty());  // an unhandled command is not logged
}

TEST_F(ControllerTest, CustomMessageAndUserNames) {
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"message","from":"12ab","message":"aGk="})"), 0);
  ASSERT_EQ(cb.customs.size(), 1u);
  EXPECT_EQ(cb.customs[0].from, 12u);
  EXPECT_EQ(cb.customs[0].to, 0u);
  EXPECT_EQ(cb.customs[0].data, "hi");
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"rolechanged","userId":"42"})"), -1);
  EXPECT_EQ(ctl->userName(42), "");
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"gettoken","userId":"42","name":"bob"})"), -1);
  EXPECT_EQ(ctl->userName(42), "bob");
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"gettoken","userId":" +42"})"), -1);
  EXPECT_EQ(ctl->userName(42), "bob");  // a known name stays
}

QzShapeInfo baseRecord(std::int32_t type, std::uint16_t mask) {
  QzShapeInfo r;
  r.type = type;
  r.userId = 5;
  r.pageId = "0 65536";
  r.points = {1.5f, 2.f, 3.f, 4.5f};
  r.lineColor = {1.f, 0.f, 0.f, 1.f};
  r.lineWidth = 3;
  r.fillColor = {0.f, 1.f, 0.f, 1.f};
  r.fillType = 2;
  r.text = QzTextInfo{0x2000, {0.f, 0.f, 1.f, 1.f}, 24, "hé", "Zm9u"};
  r.image = QzImageInfo{"img1", 40, 30, "h1", "h2"};
  r.media = QzMediaInfo{"http://m/v.mp4", "http://m/v.mp4"};
  r.order = 3;
  r.orderTime = "2024-01-02T03:04:05.005Z";
  r.region = {0.f, 0.f, 10.f, 20.f};
  r.visible = true;
  r.mask = mask;
  return r;
}

constexpr std::uint16_t P = kMaskPoints, S = kMaskStyle, T = kMaskText, O = kMaskOrder, R = kMaskRegion,
                        V = kMaskVisible, I = kMaskImage, M = kMaskMedia;

const char* kStyle = R"("style":{"fillcolor":16711935,"filltype":"color","linecolor":4278190335,"linewidth":3})";
const char* kData = R"("data":[1.5,2.0,3.0,4.5])";

struct GoldenRow {
  std::int32_t type;
  std::uint16_t mask;
  std::string body;
};

std::vector<GoldenRow> goldenRows() {
  const std::string st = kStyle, d = kData;
  auto plain = [&](const char* name) { return "{" + d + R"(,"shape":")" + name + "\"," + st + "}"; };
  return {
      {2, P | S | O | R | V,
       "{" + d + R"(,"order":"front","orderTime":"2024-01-02T03:04:05.005Z","rgn":[0.0,0.0,10.0,20.0],"shape":"pen",)" +
           st + R"(,"visible":true})"},
      {3, P | S, plain("line")},
      {4, P | S, plain("rect")},
      {5, P | S, plain("ellipse")},
      {6, P | I | O,
       "{" + d + R"(,"image":{"backHost":"h2","height":30,"host":"h1","url":"img1","width":40},)"
                 R"("order":"front","orderTime":"2024-01-02T03:04:05.005Z","shape":"image"})"},
      {7, P | T,
       "{" + d + R"(,"font":{"color":65535,"data":"Zm9u","format":"bold","size":24},"shape":"text","text":"hé"})"},
      {9, P | S, plain("eraser")},
      {10, P | S, plain("arrow")},
      {11, P | S, plain("polyline")},
      {12, P | S, plain("polygon")},
      {13, P | S, plain("arc")},
      {14, P | S, plain("curve")},
      {16, M, R"({"shape":"video","video":{"url":"http://m/v.mp4"}})"},
      {17, M, R"({"audio":{"url":"http://m/v.mp4"},"shape":"audio"})"},
      {18, I, R"({"image":{"backHost":"h2","height":30,"host":"h1","url":"img1","width":40},"shape":"stamp"})"},
  };
}

TEST_F(ControllerTest, DrawGoldenTextsOnePerShapeType) {
  // On the manual clock from the controller's start on, every "timestamp" is 0.
  qev::win32::clock::ManualScope manual;
  TearDown();
  SetUp();
  ctl->setUserInfo(5, "ann");
  const auto png = makePng(40, 30);
  images.addImageFromMem("img1", png.data(), static_cast<int>(png.size()));
  FakeCanvas* canvas = canvasOf("0 65536");
  for (const GoldenRow& row : goldenRows()) {
    const QzShapeInfo rec = baseRecord(row.type, row.mask);
    const std::string text = ctl->toDrawJson(shapeId{7, 3}, rec);
    const std::string expected = R"({"cmd":"draw","name":"ann","nodeId":"7","ntpTime":"NTP","objSeq":3,"object":)" +
                                 row.body + R"(,"pageId":"0 65536","timestamp":0,"userId":"5","version":2})";
    EXPECT_EQ(maskNtp(text), expected) << "type " << row.type;
    ASSERT_EQ(ctl->onRecvMsg(text), 0) << text;
    QzShapeInfo back = canvas->lastInfo;
    back.userId = rec.userId;
    back.pageId = rec.pageId;
    QzShapeInfo want = rec;
    // What the reader cannot know: defaults of parts that were not written.
    if (!(row.mask & O)) want.order = 2, want.orderTime.clear();
    if (!(row.mask & R)) want.region = {};
    if (!(row.mask & V)) want.visible = false;
    if (!(row.mask & P)) want.points.clear();
    if (!(row.mask & S)) want.lineColor = want.fillColor = {}, want.lineWidth = 0, want.fillType = 0;
    if (!(row.mask & T)) want.text = {};
    if (!(row.mask & I)) want.image = {};
    if (!(row.mask & M)) want.media = {};
    EXPECT_EQ(back, want) << "type " << row.type;
    EXPECT_EQ(canvas->lastKey, (shapeId{7, 3}));
    EXPECT_EQ(canvas->lastOwner, 5u);
  }
}

TEST_F(ControllerTest, DrawWriterEdgeCases) {
  ctl->setUserInfo(5, "ann");
  QzShapeInfo text = baseRecord(7, P | S | T | I);
  const std::string t = ctl->toDrawJson(shapeId{1, 1}, text);
  EXPECT_EQ(t.find("\"style\""), std::string::npos);
  EXPECT_EQ(t.find("\"image\""), std::string::npos);
  QzShapeInfo unknown = baseRecord(15, 0);
  EXPECT_NE(ctl->toDrawJson(shapeId{1, 1}, unknown).find(R"("shape":"unknown")"), std::string::npos);
  QzShapeInfo img = baseRecord(6, I);
  img.image.backHost.clear();
  EXPECT_EQ(ctl->toDrawJson(shapeId{1, 1}, img).find("host"), std::string::npos);
  // The synchroniser writes the play state as well.
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","resourceType":"synchronizer","resourceId":"s",)"
                           R"("resource":{"synchronizer":{"userId":"5"}}})"),
            0);
  ASSERT_TRUE(ctl->isSynchronizer());
  QzShapeInfo video = baseRecord(16, M);
  video.isPlaying = true;
  video.playTime = 2.5f;
  EXPECT_NE(ctl->toDrawJson(shapeId{1, 1}, video).find(R"("video":{"isPlaying":true,"repeatPlay":false,"time":2.5,)"),
            std::string::npos);
  QzShapeInfo bad = baseRecord(2, P);
  bad.pageId = "\xFF";
  LogCapture log;
  EXPECT_EQ(ctl->toDrawJson(shapeId{1, 1}, bad), "");
  EXPECT_TRUE(log.contains("CQuiraWbControllerImpl::toDrawJson exception "));
}

std::string drawMsg(const std::string& object, const std::string& extra = R"("version":2,)",
                    const std::string& page = "0 65536", int seq = 1) {
  return R"({"cmd":"draw",)" + extra + R"("userId":"5","nodeId":"7","objSeq":)" + std::to_string(seq) +
         R"(,"pageId":")" + page + R"(","ntpTime":"t","timestamp":1,"object":)" + object + "}";
}

TEST_F(ControllerTest, DrawReaderEdgeCases) {
  FakeCanvas* canvas = canvasOf("0 65536");
  LogCapture log;
  EXPECT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"text","text":"a"})")), -1);
  EXPECT_TRUE(log.contains("CQuiraWbControllerImpl::parseDrawMsg str = "));
  for (const char* bad : {R"({"shape":"pen","rgn":[1,2,3]})", R"({"shape":"pen","rgn":5})", R"({"shape":"pen","data":"x"})",
                          R"({"shape":"pen","style":{"filltype":"none"}})", R"({"order":"bg"})",
                          R"({"shape":"image","image":{"width":1,"height":1}})", R"({"shape":"pen","visible":1})"}) {
    EXPECT_EQ(ctl->onRecvMsg(drawMsg(bad)), -1) << bad;
  }
  EXPECT_EQ(canvas->drawCalls, 0);
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"draw","nodeId":"7","pageId":"0 65536","ntpTime":"t","timestamp":1,"object":{}})"), -1);
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"banana","style":{"filltype":"plaid","fillcolor":true,"linecolor":0,"linewidth":2.9}})")), 0);
  EXPECT_EQ(canvas->lastInfo.type, 1);
  EXPECT_EQ(canvas->lastInfo.fillType, 1);
  EXPECT_EQ(canvas->lastInfo.lineWidth, 2u);
  EXPECT_EQ(canvas->lastInfo.order, 2);
  EXPECT_FALSE(canvas->lastInfo.mask & kMaskOrder);
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen","data":[1,2]})", R"("version":2,)", "0 65536", 2)), 0);
  EXPECT_EQ(canvas->lastKey, (shapeId{7, 2}));
}

// Numbers beyond 64 bits where an integer is read refuse the message instead of being cast.
TEST_F(ControllerTest, DrawWithAFloatBeyondAnyIntegerIsRefused) {
  FakeCanvas* canvas = canvasOf("0 65536");
  for (const char* bad : {R"({"shape":"image","image":{"width":3.5e122,"height":1,"url":"u"}})",
                          R"({"shape":"pen","style":{"filltype":"none","fillcolor":0,"linecolor":0,"linewidth":-1e19}})",
                          R"({"shape":"text","text":"a","font":{"color":1e300,"data":"","format":"","size":9}})"}) {
    EXPECT_EQ(ctl->onRecvMsg(drawMsg(bad)), -1) << bad;
  }
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"draw","nodeId":"7","objSeq":1e20,"pageId":"0 65536","ntpTime":"t","timestamp":1,)"
                           R"("object":{"shape":"pen","data":[1,2]}})"),
            -1);
  EXPECT_EQ(canvas->drawCalls, 0);
  // In range, a fraction is still cut towards zero.
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen","style":{"filltype":"none","fillcolor":0,"linecolor":0,"linewidth":2.9}})")), 0);
  EXPECT_EQ(canvas->lastInfo.lineWidth, 2u);
}

TEST_F(ControllerTest, OldProtocolMatchesPageByCounter) {
  ctl->setNID(3);
  std::uint32_t n = 1;
  std::string id;
  ctl->getPageId(id, 3, n, false);  // "3 65537" gets a canvas
  ASSERT_EQ(id, "3 65537");
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen","data":[1,2]})", "", "77 65537")), 0);
  EXPECT_EQ(canvasOf("3 65537")->drawCalls, 1);
  EXPECT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen","data":[1,2]})", R"("version":2,)", "77 65537")), -2);
}

TEST_F(ControllerTest, DrawingsApplied) {
  FakeCanvas* canvas = canvasOf("0 65536");
  int redraws = 0;
  ctl->setRenderCallback([&] { ++redraws; });
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen","data":[1,2,3,4],"visible":true})")), 0);
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen","visible":false})")), 0);
  auto shape = canvas->shape(shapeId{7, 1});
  ASSERT_TRUE(shape);
  EXPECT_FALSE(shape->isVisible());
  EXPECT_EQ(shape->info().points, (std::vector<float>{1, 2, 3, 4}));  // a later record keeps what it omits
  EXPECT_EQ(canvas->shapeCount(), 1u);
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(cb.contentChanges, 2);
  // A page that is not shown gets the shape but no redraw.
  std::uint32_t n = 1;
  std::string other;
  ctl->getPageId(other, 3, n, false);
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen","data":[1,2]})", R"("version":2,)", other)), 0);
  EXPECT_EQ(canvasOf(other)->shapeCount(), 1u);
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(cb.contentChanges, 2);
  EXPECT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"pen"})", R"("version":2,)", "1 1")), -2);
  // Media play state reaches the engine only when the record carries it.
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"video","video":{"url":"u"}})", R"("version":2,)", "0 65536", 5)), 0);
  EXPECT_TRUE(cb.mediaChanged.empty());
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"video","video":{"url":"u","isPlaying":true}})", R"("version":2,)", "0 65536", 5)), 0);
  ASSERT_EQ(cb.mediaChanged.size(), 1u);
  EXPECT_EQ(cb.mediaChanged[0], canvas->shape(shapeId{7, 5}));
  QuiraWbStats stats;
  EXPECT_EQ(ctl->getWbStats(stats), 6u);  // every draw read counts, the refused one too
  EXPECT_EQ(stats.curTotalCnt, 2u);
}

TEST_F(ControllerTest, LoadedBackgroundImageFitsItsPage) {
  ctl->setWhiteboardViewSize(800.f, 600.f);
  const auto png = makePng(1600, 1200);  // within the manager's 2048 limit, so kept at its size
  images.addImageFromMem("bg.png", png.data(), static_cast<int>(png.size()));
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"image","order":"bg","image":{"url":"bg.png","width":1,"height":1}})")), 0);
  FakeCanvas* canvas = canvasOf("0 65536");
  ASSERT_TRUE(canvas->bg());
  EXPECT_EQ(canvas->shapeCount(), 0u);
  EXPECT_FLOAT_EQ(ctl->vision().scale, 0.5f);  // the picture's own size, not the record's
  EXPECT_FLOAT_EQ(canvas->initScale, 0.5f);
}

TEST_F(ControllerTest, PictureMissingEverywhereIsDownloadedOnce) {
  struct Queue : IQuiraDownloadQueue {
    bool push(DownloadFileItem&& item, int, int priority) override {
      items.push_back(std::move(item));
      priorities.push_back(priority);
      return true;
    }
    std::vector<DownloadFileItem> items;
    std::vector<int> priorities;
  } queue;
  setQuiraDownloadQueue(&queue);
  ASSERT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"image","image":{"url":"far.png","width":9,"height":9}})")), 0);
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0].url, "far.png");
  EXPECT_EQ(canvasOf("0 65536")->drawCalls, 0);
  const auto png = makePng(9, 9);
  queue.items[0].onSuccess(png);  // the downloader's thread hands the bytes over
  EXPECT_EQ(canvasOf("0 65536")->drawCalls, 0);
  executor.runAll();  // drawn on the engine's thread
  EXPECT_EQ(canvasOf("0 65536")->drawCalls, 1);
  setQuiraDownloadQueue(nullptr);
}

TEST(ControllerDraw, ImageAndStampWithoutImageManager) {
  FakeObjectFactory factory;
  RecordingCallback cb;
  auto ctl = makeController(QuiraWbControllerParam{}, nullptr, &cb);
  ASSERT_TRUE(ctl);
  LogCapture log;
  EXPECT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"stamp"})")), -5);
  EXPECT_TRUE(log.contains("CQuiraWbControllerImpl::onHandleDrawObjMsg image manager is null"));
  EXPECT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"image","image":{"url":"a","width":1,"height":1}})")), -5);
  EXPECT_EQ(ctl->onRecvMsg(drawMsg(R"({"shape":"image","image":{"url":"","width":1,"height":1}})")), 0);
  auto pen = std::make_shared<FakeShape>(shapeId{1, 1}, "p", 1, 2);
  EXPECT_EQ(ctl->drawShapeObjWithUrl(pen, {}, 1), -5);
}

TEST_F(ControllerTest, DrawShapeObjWithUrlRefusesOtherKinds) {
  auto pen = std::make_shared<FakeShape>(shapeId{1, 1}, "p", 1, 2);
  EXPECT_EQ(ctl->drawShapeObjWithUrl(pen, {}, 1), -7);
}

// ---- resources ----

std::string resource(const std::string& type, const std::string& id, const std::string& body) {
  return R"({"cmd":"resource","userId":"8","resourceType":")" + type + R"(","resourceId":")" + id +
         R"(","resource":)" + body + "}";
}

TEST_F(ControllerTest, ResourceReaderTable) {
  struct Row {
    std::string text;
    int result;
  };
  for (const Row& r : std::vector<Row>{
           {resource("Doc", "d", "{}"), -1},
           {resource("doc", "d", R"({"pagelist":["a"],"curpage":"a","ver":"1"})"), -1},
           {resource("doc", "d", R"({"pagelist":"a","curpage":"a","ver":1})"), -1},
           {resource("doc", "d", R"({"curpage":"a","ver":1})"), -1},
           {resource("doc", "d", "[]"), -1},
           {resource("active", "activeDocX", R"({"list":["d"]})"), -7},
           {resource("stamp", "st", R"({"resizable":true})"), -1},
           {resource("h5", "x-h5", R"({"url":"u","pageNum":1})"), -1},
           {resource("vision", "vision", R"({})"), -1},
       }) {
    EXPECT_EQ(ctl->onRecvMsg(r.text), r.result) << r.text;
  }
}

TEST_F(ControllerTest, ReceivedDocumentAndPageLists) {
  ctl->setUserInfo(5, "me");
  ASSERT_EQ(ctl->onRecvMsg(resource("doc", "d1", R"({"pagelist":["A","B","C"],"curpage":"B","ver":5,"creator":"x1"})")), 0);
  auto doc = ctl->files().getDocFileInfo("d1");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->name, "d1");
  EXPECT_EQ(doc->creator, 5u);  // a creator that is not a number: the local user
  EXPECT_EQ(doc->pageIds, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(doc->curPageNo, 2u);
  EXPECT_EQ(cb.docsAdded, std::vector<std::string>{"d1"});
  const auto canvases = ctl->canvasCount();
  LogCapture log;
  EXPECT_EQ(ctl->onRecvMsg(resource("doc", "d1", R"({"pagelist":["A","A","B"],"curpage":"A","ver":6})")), 0);
  EXPECT_TRUE(log.contains("invalid pagelist"));
  EXPECT_EQ(doc->pageIds.size(), 3u);
  // A, B, A is valid (equal ids that are not neighbours); a stale version changes nothing.
  EXPECT_EQ(ctl->onRecvMsg(resource("doc", "d1", R"({"pagelist":["A","B","A"],"curpage":"A","ver":4,"name":"new"})")), 0);
  EXPECT_EQ(doc->pageIds, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(doc->name, "d1");
  EXPECT_EQ(ctl->onRecvMsg(resource("doc", "d1", R"({"pagelist":["A","B","A"],"curpage":"A","ver":5})")), 0);
  EXPECT_EQ(doc->pageIds, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(ctl->canvasCount(), canvases);  // no canvas made or removed
  EXPECT_EQ(cb.docsAdded.size(), 1u);
}

TEST_F(ControllerTest, ActiveBeforeDoc) {
  ASSERT_EQ(ctl->onRecvMsg(resource("active", "activeDoc", R"({"list":["late"]})")), 0);
  EXPECT_EQ(ctl->currentFile()->fileId, "default");
  EXPECT_EQ(ctl->getCurDocId(), "late");
  ASSERT_EQ(ctl->onRecvMsg(resource("doc", "late", R"({"pagelist":["L1"],"curpage":"L1","ver":0})")), 0);
  EXPECT_EQ(ctl->currentFile()->fileId, "late");
  EXPECT_EQ(ctl->currentCanvas()->getPageId(), "L1");
  EXPECT_EQ(cb.docsSwitched, std::vector<std::string>{"late"});
  EXPECT_EQ(ctl->onRecvMsg(resource("active", "activeDoc", R"({"list":[]})")), 0);
  EXPECT_EQ(ctl->getCurDocId(), "late");
}

TEST_F(ControllerTest, H5ThumbSizeAndStampResources) {
  ASSERT_EQ(ctl->onRecvMsg(resource("external-h5", "docA-b-external-h5",
                                    R"({"url":"u1","pageNum":2,"curstep":1,"creator":"9",)"
                                    R"("medias":[{"id":"m1","play":true,"position":1.5}]})")),
            0);
  auto doc = ctl->files().getDocFileInfo("docA");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->kind, 4);
  EXPECT_EQ(doc->docSize, (QzSize{1280.f, 720.f}));
  EXPECT_EQ(doc->creator, 9u);
  EXPECT_EQ(doc->medias.at("m1").position, 1.5);
  EXPECT_EQ(ctl->onRecvMsg(resource("thumbUrl", "docA-thumbUrl", R"({"thumbUrl":[]})")), 0);
  EXPECT_TRUE(cb.thumbs.empty());
  EXPECT_EQ(ctl->onRecvMsg(resource("thumbUrl", "docA-thumbUrl", R"({"thumbUrl":["t1","t2"]})")), 0);
  ASSERT_EQ(cb.thumbs.size(), 1u);
  EXPECT_EQ(doc->thumbUrls, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(ctl->onRecvMsg(resource("sizeConfig", "sizeConfig", R"({"width":1280,"height":720,"limited":true})")), 0);
  EXPECT_EQ(cb.sizeLimits, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1280, 720}}));
  const auto png = makePng(3, 3);
  images.addImageFromMem("st1", png.data(), static_cast<int>(png.size()));
  EXPECT_EQ(ctl->onRecvMsg(resource("stamp", "stamp-st1", R"({"resizable":false})")), 0);
  EXPECT_EQ(ctl->onRecvMsg(resource("stamp", "st", R"({"resizable":true})")), -1);
}

// ---- writers and senders ----

TEST_F(ControllerTest, ResourceWriters) {
  ctl->setUserInfo(5, "me");
  EXPECT_EQ(ctl->toSizeConfigJson(1280, 720, true),
            R"({"cmd":"resource","name":"me","resource":{"height":720,"limited":true,"width":1280},)"
            R"("resourceId":"sizeConfig","resourceType":"sizeConfig","userId":"5"})");
  EXPECT_EQ(ctl->toActiveJson("activeDoc"),
            R"({"cmd":"resource","resource":{"list":["default"]},"resourceId":"activeDoc","resourceType":"active","userId":"5"})");
  EXPECT_EQ(ctl->toThumbJson("d", {"a", "b"}),
            R"({"cmd":"resource","resource":{"thumbUrl":["a","b"]},"resourceId":"d-thumbUrl","resourceType":"thumbUrl","userId":"5"})");
  QuiraWbFile h5;
  h5.fileId = "w";
  h5.kind = 1;
  h5.url = "u";
  h5.host = "h";
  h5.creator = 3;
  EXPECT_EQ(ctl->toH5DocJson(h5, 2, 1),
            R"({"cmd":"resource","resource":{"creator":"3","curstep":1,"pageNum":2,"url":"u"},)"
            R"("resourceId":"w-h5","resourceType":"h5","userId":"5"})");
  QuiraWbFile pdf;
  pdf.fileId = "p";
  pdf.kind = 3;
  pdf.url = "pu";
  pdf.curPageNo = 2;
  pdf.pageIds = {"x"};
  pdf.curPageId = "x";
  pdf.creator = 3;
  EXPECT_EQ(ctl->toDocJson(pdf),
            R"({"cmd":"resource","resource":{"creator":"3","curpage":"x","name":"","pagelist":["x"],)"
            R"("pdf":{"download":"","pageNum":2,"url":"pu","y":0.0},"ver":0},"resourceId":"p","resourceType":"doc","userId":"5"})");
}

TEST_F(ControllerTest, KindAndFlagOfEverySender) {
  ctl->setUserInfo(5, "me");
  ASSERT_EQ(ctl->addH5File("h5doc", "http://h/x", "", {}, "n", {}), 0);
  struct Row {
    std::function<int()> send;
    const char* needle;
    int kind;
    bool flag;
  };
  const std::vector<Row> rows = {
      {[&] { return ctl->sendDrawObjInfo({5, 1}, baseRecord(2, P)); }, "\"cmd\":\"draw\"", 0, false},
      {[&] {
         QzShapeInfo bg = baseRecord(6, I | O);
         bg.order = 0;
         return ctl->sendDrawObjInfo({5, 2}, bg);
       },
       "\"order\":\"bg\"", 0, true},
      {[&] { return ctl->sendDocResourceInfo("default"); }, "\"resourceType\":\"doc\"", 0, false},
      {[&] { return ctl->sendActiveResourceInfo(); }, "\"resourceType\":\"active\"", 0, true},
      {[&] { return ctl->sendH5DocResourceInfo("h5doc", 1, 0); }, "\"resourceType\":\"h5\"", 0, true},
      {[&] { return ctl->sendThumbResourceInfo("default", {"t"}); }, "thumbUrl", 0, false},
      {[&] { return ctl->sendSizeConfigResourceInfo(1, 2, false); }, "sizeConfig", 0, false},
      {[&] { return ctl->sendSetting(); }, "\"cmd\":\"setting\"", 0, false},
      {[&] { return ctl->sendWhiteBoardCtrlInfo(1, "", 0); }, "\"action\":\"start\"", 0, false},
      {[&] { return ctl->sendWhiteBoardCtrlInfo(5, "0 65536", 1); }, "\"action\":\"selpage\"", 0, true},
      {[&] { return ctl->sendGetTokenCmd(); }, "gettoken", 2, false},
      {[&] { return ctl->sendUserRole(); }, "rolechanged", 1, false},
      {[&] { return ctl->sendCustom(3, false, reinterpret_cast<const std::uint8_t*>("hi"), 2); }, "\"message\":\"aGk=\"", 2, false},
      {[&] { return ctl->sendClearObjInfo(2, 5, {}, {}); }, "\"objType\":\"object\"", 0, false},
      {[&] { return ctl->sendClearObjInfo(1, 6, {}, {}); }, "\"verifytoken\":1", 2, false},
      {[&] { return ctl->sendClearResource(0, "doc", "x"); }, "\"objType\":\"resource\"", 0, false},
  };
  for (const Row& r : rows) {
    cb.clearSent();
    EXPECT_EQ(r.send(), 0) << r.needle;
    const auto sent = cb.sent();
    ASSERT_EQ(sent.size(), 1u) << r.needle;
    EXPECT_NE(sent[0].text.find(r.needle), std::string::npos) << sent[0].text;
    EXPECT_EQ(sent[0].kind, r.kind) << r.needle;
    EXPECT_EQ(sent[0].flag, r.flag) << r.needle;
  }
  EXPECT_EQ(ctl->sendH5DocResourceInfo("default", 1, 0), 1);  // not an H5 document
  EXPECT_EQ(ctl->sendDocResourceInfo("missing"), -5);
  ctl->setUserRole(2);
  cb.clearSent();
  EXPECT_EQ(ctl->sendDocResourceInfo("missing"), 1);  // the role is checked first
  EXPECT_EQ(ctl->sendActiveResourceInfo(), 1);
  EXPECT_EQ(ctl->sendH5DocResourceInfo("h5doc", 1, 0), 1);
  EXPECT_EQ(ctl->sendWhiteBoardCtrlInfo(5, "0 65536", 1), 1);
  EXPECT_TRUE(cb.sent().empty());
  EXPECT_EQ(ctl->sendWhiteBoardCtrlInfo(1, "", 0), 0);  // a view-only user may still start
}

TEST_F(ControllerTest, FailingWriterSendsNothing) {
  ctl->setUserInfo(5, "bad\xFF");
  cb.clearSent();
  LogCapture log;
  EXPECT_EQ(ctl->sendSetting(), -1);
  EXPECT_EQ(ctl->sendSizeConfigResourceInfo(1, 1, true), -1);
  EXPECT_EQ(ctl->sendWhiteBoardCtrlInfo(3, "p", 1), -1);
  EXPECT_EQ(ctl->sendGetTokenCmd(), -1);
  QzShapeInfo pen = baseRecord(2, P);
  pen.userId = 5;
  EXPECT_EQ(ctl->sendDrawObjInfo({5, 1}, pen), -1);
  EXPECT_TRUE(cb.sent().empty());
  EXPECT_TRUE(log.contains("CQuiraWbControllerImpl::toWbJson exception "));
  EXPECT_TRUE(log.contains("CQuiraWbControllerImpl::sendWhiteBoardCtrlInfo exception "));
}

TEST_F(ControllerTest, SettingsColourTable) {
  struct Row {
    float r, g, b, a;
    const char* packed;
  };
  for (const Row& row : {Row{1, 0, 0, 1, "4278190335"}, Row{0.5f, 0.5f, 0.5f, 1, "2139062271"},
                         Row{1.5f, 0, 0, 1, "4278190335"}, Row{1, 1, 1, 1, "4294967295"}}) {
    ctl->setBgColor(row.r, row.g, row.b, row.a);
    EXPECT_NE(ctl->toWbJson().find(std::string("\"bgcolor\":") + row.packed + ","), std::string::npos) << row.packed;
  }
  EXPECT_FLOAT_EQ(canvasOf(firstPage())->bgColor[0], 1.f);
}

TEST_F(ControllerTest, OldStyleSettingsPageList) {
  auto setting = [](const std::string& body) { return R"({"cmd":"setting","setting":)" + body + "}"; };
  EXPECT_EQ(ctl->onRecvMsg(setting(R"({"curpage":"7 65536 7 65536","pageId":"7 65536","ver":1})")), -2);
  ASSERT_EQ(ctl->onRecvMsg(setting(R"({"curpage":"7 65536 7 65537","pageId":"7 65537","ver":5})")), 0);
  auto def = ctl->files().getDocFileInfo("default");
  EXPECT_EQ(def->pageIds, (std::vector<std::string>{"7 65536", "7 65537"}));
  EXPECT_EQ(def->curPageNo, 2u);
  EXPECT_EQ(ctl->currentCanvas()->getPageId(), "7 65537");
  EXPECT_EQ(ctl->pageMsgCount(), 5u);
  EXPECT_EQ(ctl->onRecvMsg(setting(R"({"curpage":"7 1","pageId":"7 1","ver":4})")), 0);
  EXPECT_EQ(def->pageIds.size(), 2u);  // stale
  // A message with "version" never touches the page state.
  EXPECT_EQ(ctl->onRecvMsg(R"({"cmd":"setting","version":2,"setting":{"curpage":"1 1","pageId":"1 1","ver":9}})"), 0);
  EXPECT_EQ(def->pageIds.size(), 2u);
}

}  // namespace
}  // namespace quira::test
