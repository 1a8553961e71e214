#include <filesystem>
#include <fstream>

#include "documents_testbed.h"

namespace fs = std::filesystem;
using qevdoc_test::CurrentFolderTest;
using qevdoc_test::SetMeeting;

namespace {

std::string Doc(const std::string& code, const std::string& type = "pdf", const std::string& name = "n") {
  return R"({"code":")" + code + R"(","name":")" + name + R"(","docExt":"pdf","type":")" + type +
         R"(","size":2048,"downloadUrl":"/dl/)" + code + R"(","url":"","createTime":"t1","sign":""})";
}

std::string Stored(const std::string& key) {
  std::string v;
  auto db = LevelDBManager::Instance()->OpenDataBase("document");
  if (!db || db->Get(key, v) != 0) return "<none>";
  return v;
}

class DocumentStoreTest : public CurrentFolderTest {};

TEST(DocumentTypeTest, TypeTextsAreClassifiedCaseInsensitively) {
  const std::pair<const char*, int32_t> cases[] = {
      {"word", 1}, {"ppt", 0}, {"excel", 2}, {"pdf", 3}, {"PDF", 3},
      {"online", 4}, {"Online", 4}, {"docx", 1}, {"", 1}, {"pdf ", 1},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(qevDocumentInfoMgr::GetDocumentType(text), code) << text;
  }
}

TEST_F(DocumentStoreTest, ListUpdatesFileDocumentsPerMeeting) {
  qevDocumentInfoMgr store;
  store.UpdateDocumentList("[" + Doc("a") + "," + Doc("b", "PPT") + "," + Doc("a") + "]");
  EXPECT_EQ(store.GetDocCount(), 2);  // a duplicate stands once
  auto list = store.GetDocumentInfoList("1001");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->id, "a");
  EXPECT_EQ(list[0]->type, 3);
  EXPECT_EQ(list[0]->state, 2);
  EXPECT_EQ(list[0]->mid, "1001");
  EXPECT_EQ(list[0]->size, 2048);
  EXPECT_EQ(list[0]->dlurl, "/dl/a");
  EXPECT_EQ(list[1]->type, 0);
  EXPECT_EQ(Stored("1001"), "[\"a\",\"b\"]\n");

  // The same document in a second meeting keeps the first meeting's key and stands in both lists.
  SetMeeting(2002);
  store.UpdateDocumentList("[" + Doc("a") + "]");
  EXPECT_EQ(store.GetDocumentInfoList("2002").at(0)->mid, "1001");
  EXPECT_EQ(store.GetDocumentInfoList("1001").size(), 2u);

  // Members of another type read as empty or 0 and end nothing.
  auto odd = store.AddDocumentInfo(R"({"code":"c","size":"12","name":{},"type":7,"sign":[1]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->size, 0);
  EXPECT_EQ(odd->name, "");
  EXPECT_EQ(odd->type, 1);
  EXPECT_EQ(store.GetDocCount(), 2);
  EXPECT_EQ(Stored("2002"), "[\"a\",\"c\"]\n");
  EXPECT_FALSE(store.AddDocumentInfo("{\"code\":"));
}

TEST_F(DocumentStoreTest, ListUpdateDeletesDroppedRecordsKeepsDownloadedOnesAndFiles) {
  qevDocumentInfoMgr store;
  store.UpdateDocumentList("[" + Doc("a") + "," + Doc("b") + "]");
  std::ofstream(dir_ / "b.pdf") << "x";
  store.UpdateDocumentInfo("a", 1, (dir_ / "a.pdf").string());
  store.UpdateDocumentInfo("b", 1, (dir_ / "b.pdf").string());

  store.ClearCache();
  store.UpdateDocumentList("[" + Doc("a") + "]");
  auto a = store.GetDocumentInfoList("1001").at(0);
  EXPECT_EQ(a->state, 1);
  EXPECT_EQ(a->path, (dir_ / "a.pdf").string());
  EXPECT_EQ(Stored("b"), "<none>");
  EXPECT_FALSE(store.GetDocumentInfo("b"));
  EXPECT_TRUE(fs::exists(dir_ / "b.pdf"));

  // An empty list is stored as null, reads back empty and drops the former documents.
  store.UpdateDocumentList("[]");
  EXPECT_EQ(Stored("1001"), "null\n");
  EXPECT_EQ(Stored("a"), "<none>");
  EXPECT_EQ(store.GetDocCount(), 0);
  EXPECT_TRUE(store.GetDocumentInfoList("1001").empty());
}

TEST_F(DocumentStoreTest, ListTextThatIsNoArrayDeletesNothing) {
  for (const char* text : {"not json", "{\"code\":\"a\"}", "", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                           "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["}) {
    qevDocumentInfoMgr store;
    store.UpdateDocumentList("[" + Doc("a") + "]");
    store.UpdateDocumentList(text);
    EXPECT_EQ(store.GetDocCount(), 0) << text;  // the cached list is empty
    EXPECT_EQ(Stored("1001"), "[\"a\"]\n") << text;
    EXPECT_TRUE(store.GetDocumentInfo("a")) << text;
  }
}

TEST_F(DocumentStoreTest, GetDocumentInfoRereadsAndReplacesTheCachedRecord) {
  qevDocumentInfoMgr store;
  store.UpdateDocumentList("[" + Doc("a") + "]");
  auto cached = store.GetDocumentInfoList("1001").at(0);
  auto first = store.GetDocumentInfo("a");
  auto second = store.GetDocumentInfo("a");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, cached);
  EXPECT_NE(second, first);
  EXPECT_EQ(store.GetDocumentInfoList("1001").at(0), second);
  EXPECT_EQ(store.GetDocCount(), 1);

  // Only what is stored is found.
  auto mine = std::make_shared<qevDocumentInfo>();
  mine->id = "p";
  mine->mid = "1001";
  store.CacheDocumentInfo(mine);
  EXPECT_EQ(store.GetDocCount(), 2);
  EXPECT_TRUE(store.GetDocumentInfo("p"));
  store.DeleteDocumentInfo("p");
  EXPECT_FALSE(store.GetDocumentInfo("p"));
  EXPECT_EQ(store.GetDocCount(), 1);
  store.UpdateDocumentInfo("p", 1, "x");  // unknown: logged only
  EXPECT_TRUE(log_.Has("not found doc info:p"));
}

TEST_F(DocumentStoreTest, DatabaseValuesAreCompactJsonInKeyOrder) {
  qevDocumentInfoMgr store;
  auto d = std::make_shared<qevDocumentInfo>();
  *d = {"d1", "Plan", "ab", "", 2048, "t", 3, "pdf", "/dl", "/p/Plan.pdf", 1, "1001"};
  store.CacheDocumentInfo(d);
  EXPECT_EQ(Stored("d1"),
            "{\"dlurl\":\"/dl\",\"extname\":\"pdf\",\"id\":\"d1\",\"mid\":\"1001\",\"name\":\"Plan\","
            "\"path\":\"/p/Plan.pdf\",\"sig\":\"ab\",\"size\":2048,\"state\":1,\"time\":\"t\","
            "\"type\":3,\"url\":\"\"}\n");
  store.SaveProcessWndName("https://x/doc", "zeta", "Z");
  store.SaveProcessWndName("https://x/doc", "alpha", "A");
  EXPECT_EQ(Stored("https://x/doc"),
            "[{\"pname\":\"alpha\",\"wname\":\"A\"},{\"pname\":\"zeta\",\"wname\":\"Z\"}]\n");
}

TEST_F(DocumentStoreTest, RecordsAndWindowNamesOutliveTheStoreObject) {
  const std::string name = "会议\xF0\x9F\x93\x84 ✓ naïve";  // outside GBK as well
  const std::string path = "/tmp/文档/" + name + ".pdf";
  {
    qevDocumentInfoMgr store;
    store.UpdateDocumentList("[" + Doc("a", "pdf", name) + "]");
    store.UpdateDocumentInfo("a", 1, path);
    EXPECT_EQ(store.GetProcessWndName("https://x/doc", "viewer"), "");
    EXPECT_TRUE(log_.Has("not found process wnd name cache"));
    store.SaveProcessWndName("https://x/doc", "viewer", "标题 1");
    store.SaveProcessWndName("https://x/doc", "viewer", "second");
    EXPECT_EQ(store.GetProcessWndName("https://x/doc", "viewer"), "标题 1");
    store.CloseDatabase();
  }
  qevDocumentInfoMgr again;
  auto a = again.GetDocumentInfo("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, name);
  EXPECT_EQ(a->path, path);
  EXPECT_EQ(a->state, 1);
  EXPECT_EQ(a->type, 3);
  EXPECT_EQ(again.GetProcessWndName("https://x/doc", "viewer"), "标题 1");
  EXPECT_EQ(again.GetProcessWndName("https://x/doc", "other"), "");

  again.CloseDatabase();
  EXPECT_FALSE(again.GetDocumentInfo("a"));
  again.UpdateDocumentList("[" + Doc("b") + "]");  // goes on in memory
  EXPECT_EQ(again.GetDocCount(), 1);
  EXPECT_FALSE(again.GetDocumentInfo("b"));
}

}  // namespace
