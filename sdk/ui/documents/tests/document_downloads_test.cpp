#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "documents_testbed.h"
#include "loopback_http_server.h"
#include "qevdocuments/document_downloader.h"
#include "qevdocuments/document_h5_helper.h"
#include "qevsdk/sdk_seams.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "win32/user_test.h"

namespace fs = std::filesystem;
using qevdoc_test::CurrentFolderTest;

namespace {

template <typename F>
[[nodiscard]] bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string Body(size_t n) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>('a' + i % 26);
  return b;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Recorder : DocumentDownloadCallback {
  void OnProgress(const std::string& id, int percent) override {
    events.push_back("p:" + id + ":" + std::to_string(percent));
    ++progress;
  }
  void OnStateChanged(const std::string& id, int endState) override {
    events.push_back("s:" + id + ":" + std::to_string(endState));
    ++ends;
  }
  void OnError(const std::string& id, int code) override {
    events.push_back("e:" + id + ":" + std::to_string(code));
    ++ends;
  }
  std::string Last() const { return events.empty() ? "" : events.back(); }
  std::vector<std::string> events;
  int progress = 0;
  int ends = 0;
};

class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() { had_ ? (void)setenv(name_, old_.c_str(), 1) : (void)unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A store and a manager of the test's own, the Downloads folder in the test's folder, the base
// address at a loopback server.
class DownloadsTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    store_ = std::make_unique<qevDocumentInfoMgr>();  // opens its database in the test's folder
    mgr_ = std::make_unique<qevDocumentDownloaderMgr>(*store_);
    fs::create_directories(downloads_);
    UiTaskDispatcher::Instance().Init();
    auto ci = CommonInfo::GetInstance();
    ci->SetBaseUrl(server_.Url(""));
    ci->SetLoginToken("");
    ci->SetProxyInfo(nullptr);
  }
  void TearDown() override {
    mgr_.reset();
    store_.reset();
    CurrentFolderTest::TearDown();
  }
  // Files the documents under meeting 1001, in this order; each id's address is "/dl/<id>?k=1".
  std::vector<qevDocumentInfoPtr> List(const std::vector<std::pair<std::string, std::string>>& docs,
                                       const std::string& sign = "", int64_t size = 2048) {
    std::string json = "[";
    for (const auto& [id, name] : docs) {
      if (json.size() > 1) json += ",";
      json += R"({"code":")" + id + R"(","name":")" + name + R"(","docExt":"pdf","type":"pdf","size":)" +
              std::to_string(size) + ","
              R"("downloadUrl":"/dl/)" + id + R"(?k=1","sign":")" + sign + R"("})";
    }
    store_->UpdateDocumentList(json + "]");
    return store_->GetDocumentInfoList("1001");
  }
  fs::path Target(const std::string& file) const { return downloads_ / "QEDownloadFile" / "1001" / file; }

  fs::path downloads_ = dir_.path() / "Downloads";
  EnvVar downloadsVar_{"QEV_FOLDER_DOWNLOADS", (dir_.path() / "Downloads").string()};
  LoopbackHttpServer server_{Body(2048)};
  std::unique_ptr<qevDocumentInfoMgr> store_;
  std::unique_ptr<qevDocumentDownloaderMgr> mgr_;
};

LoopbackHttpServer::Options Paced() {
  LoopbackHttpServer::Options o;
  o.chunk = 256;
  o.chunkDelayMs = 150;  // 8 chunks: the transfer lasts over a second whatever the machine does
  return o;
}

TEST_F(DownloadsTest, TwoListenersShareOneTransferAndOneStoreUpdate) {
  auto doc = List({{"a", "Plan"}}).at(0);
  Recorder one, two;
  mgr_->StartDownload(doc, &one);
  mgr_->StartDownload(doc, &two);
  mgr_->StartDownload(doc, &two);  // once in the list
  EXPECT_EQ(mgr_->DownloaderCount(), 1u);
  EXPECT_EQ(doc->state, 0);
  EXPECT_EQ(doc->path, Target("Plan.pdf").string());
  ASSERT_TRUE(PumpUntil([&] { return one.ends && two.ends; }));
  EXPECT_EQ(one.Last(), "s:a:2");
  EXPECT_EQ(two.events, one.events);
  EXPECT_EQ(two.ends, 1);
  EXPECT_EQ(server_.Requests(), 1);
  EXPECT_EQ(ReadFile(Target("Plan.pdf")), Body(2048));
  EXPECT_EQ(doc->state, 1);
  EXPECT_EQ(log_.Count("update doc info:a,1,"), 1);
  EXPECT_EQ(mgr_->DownloaderCount(), 0u);
}

TEST_F(DownloadsTest, StopByOneOfTwoOrByTheOnlyListener) {
  server_.SetOptions(Paced());
  auto doc = List({{"a", "Plan"}}).at(0);
  {
    Recorder leaving, staying;
    mgr_->StartDownload(doc, &leaving);
    mgr_->StartDownload(doc, &staying);
    mgr_->StopDownload(doc, &leaving);
    ASSERT_TRUE(PumpUntil([&] { return staying.ends > 0; }));
    EXPECT_EQ(staying.Last(), "s:a:2");
    EXPECT_EQ(leaving.ends, 0);
  }
  // A caller that never joined (a list row of the same document) stops nothing, also when the
  // transfer has a single listener.
  fs::remove(Target("Plan.pdf"));
  store_->UpdateDocumentInfo("a", 2, "");
  {
    Recorder listening, stranger;
    mgr_->StartDownload(doc, &listening);
    mgr_->StopDownload(doc, &stranger);
    ASSERT_TRUE(PumpUntil([&] { return listening.ends > 0; }));
    EXPECT_EQ(listening.Last(), "s:a:2");
    EXPECT_EQ(stranger.ends, 0);
    EXPECT_EQ(ReadFile(Target("Plan.pdf")), Body(2048));
  }
  fs::remove(Target("Plan.pdf"));
  store_->UpdateDocumentInfo("a", 2, "");
  Recorder only;
  mgr_->StartDownload(doc, &only);
  mgr_->StopDownload(doc, &only);
  ASSERT_TRUE(PumpUntil([&] { return only.ends > 0; }));
  EXPECT_EQ(only.Last(), "s:a:1");
  EXPECT_EQ(doc->state, 0);  // a stop is not recorded
  EXPECT_EQ(doc->path, Target("Plan.pdf").string());
  EXPECT_FALSE(fs::exists(Target("Plan.pdf")));
}

TEST_F(DownloadsTest, AFileAlreadyInPlaceCountsOnlyWhenItIsTheDocument) {
  const std::string body = Body(2048);
  const std::string bodyHash = [&] {
    const fs::path p = dir_.path() / "hash.bin";
    std::ofstream(p, std::ios::binary) << body;
    return FileSha256Hex(p.string());
  }();
  struct Case {
    const char* what;
    std::string sign;
    std::string onDisk;
    bool atOnce;
  } cases[] = {
      {"the document, by its hash", bodyHash, body, true},
      {"no hash to check: taken as it is", "", "planted", true},
      {"a planted file", bodyHash, "planted", false},
      {"a cut file", bodyHash, body.substr(0, 100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = List({{"a", "Plan"}}, c.sign).at(0);
    fs::create_directories(Target("Plan.pdf").parent_path());
    std::ofstream(Target("Plan.pdf"), std::ios::binary) << c.onDisk;
    const int before = server_.Requests();
    Recorder r;
    mgr_->StartDownload(doc, &r);
    if (c.atOnce) {
      EXPECT_EQ(r.events, std::vector<std::string>{"s:a:2"});
      EXPECT_EQ(ReadFile(Target("Plan.pdf")), c.onDisk);
    } else {
      EXPECT_EQ(r.ends, 0);
      ASSERT_TRUE(PumpUntil([&] { return r.ends > 0; }));
      EXPECT_EQ(r.Last(), "s:a:2");
      EXPECT_EQ(ReadFile(Target("Plan.pdf")), body);
    }
    EXPECT_EQ(server_.Requests() - before, c.atOnce ? 0 : 1);
    EXPECT_EQ(doc->state, 1);
    EXPECT_EQ(doc->path, Target("Plan.pdf").string());
    fs::remove(Target("Plan.pdf"));
    store_->DeleteDocumentInfo("a");
  }
}

TEST_F(DownloadsTest, FailedDocumentStartsFromZeroAndStoppedOneResumes) {
  for (const int state : {2, 0}) {
    SCOPED_TRACE(state);
    auto doc = List({{"a", "Plan"}}).at(0);
    store_->UpdateDocumentInfo("a", state, "");
    fs::create_directories(Target("Plan.pdf").parent_path());
    const std::string partial = Target("Plan.pdf").string() + FileDownloader::kPartialSuffix;
    std::ofstream(partial, std::ios::binary) << Body(512);
    const size_t asked = server_.Ranges().size();
    Recorder r;
    mgr_->StartDownload(doc, &r);
    ASSERT_TRUE(PumpUntil([&] { return r.ends > 0; }));
    EXPECT_EQ(r.Last(), "s:a:2");
    EXPECT_EQ(ReadFile(Target("Plan.pdf")), Body(2048));
    ASSERT_EQ(server_.Ranges().size(), asked + 1);
    EXPECT_EQ(server_.Ranges().back(), state == 2 ? "" : "bytes=512-");
    fs::remove(Target("Plan.pdf"));
    store_->DeleteDocumentInfo("a");
  }
}

TEST_F(DownloadsTest, FailureIsRecordedAndHeard) {
  LoopbackHttpServer::Options o;
  o.dropAfter = 1000;
  server_.SetOptions(o);
  auto doc = List({{"a", "Plan"}}).at(0);
  Recorder r;
  mgr_->StartDownload(doc, &r);
  ASSERT_TRUE(PumpUntil([&] { return r.ends > 0; }));
  EXPECT_EQ(r.Last(), "e:a:" + std::to_string(kFileDownloadNetworkError));
  EXPECT_EQ(doc->state, 2);
  EXPECT_EQ(doc->path, "");
}

TEST_F(DownloadsTest, ABodyLargerThanTheAnnouncedSizeIsRefused) {
  struct Case {
    const char* what;
    int64_t size;
    bool noLength;
    bool completes;
  } cases[] = {
      {"the announced size", 2048, false, true},
      {"no size announced: the downloader's own bound", 0, false, true},
      {"a length over the size", 1000, false, false},
      {"a body without length over the size", 1000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer::Options o;
    o.noLength = c.noLength;
    o.chunk = 512;
    server_.SetOptions(o);
    auto doc = List({{"a", "Plan"}}, "", c.size).at(0);
    Recorder r;
    mgr_->StartDownload(doc, &r);
    ASSERT_TRUE(PumpUntil([&] { return r.ends > 0; }));
    const std::string partial = Target("Plan.pdf").string() + FileDownloader::kPartialSuffix;
    if (c.completes) {
      EXPECT_EQ(r.Last(), "s:a:2");
      EXPECT_EQ(ReadFile(Target("Plan.pdf")), Body(2048));
    } else {
      EXPECT_EQ(r.Last(), "e:a:" + std::to_string(kFileDownloadNetworkError));
      EXPECT_FALSE(fs::exists(Target("Plan.pdf")));
      EXPECT_FALSE(fs::exists(partial));
      EXPECT_EQ(doc->state, 2);
    }
    fs::remove(Target("Plan.pdf"));
    store_->DeleteDocumentInfo("a");
  }
}

TEST_F(DownloadsTest, ProgressPercentAndAtMostOneReportASecond) {
  auto doc = List({{"a", "Plan"}}).at(0);
  server_.SetOptions(Paced());
  Recorder r;
  const auto start = std::chrono::steady_clock::now();
  mgr_->StartDownload(doc, &r);
  ASSERT_TRUE(PumpUntil([&] { return r.ends > 0; }));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() / 1000;
  EXPECT_LE(r.progress, seconds + 1) << "reports over " << seconds << " s";
  EXPECT_EQ(r.Last(), "s:a:2");

  // A report of 512 of 2048 bytes, as a transfer thread sends it.
  // (The real transfer reports only 50 % steps.)
  LoopbackHttpServer::Options halves;
  halves.chunk = 1024;
  server_.SetOptions(halves);
  Recorder q;
  mgr_->StartDownload(List({{"a", "Plan"}, {"b", "Other"}}).at(1), &q);
  mgr_->Callback()->OnProgress(Target("Other.pdf").string(), 512, 2048);
  ASSERT_TRUE(PumpUntil([&] { return q.ends > 0; }));
  EXPECT_NE(std::find(q.events.begin(), q.events.end(), "p:b:25"), q.events.end());

  // An end that arrives after every download was forgotten is only logged.
  Recorder late;
  auto c = List({{"a", "Plan"}, {"b", "Other"}, {"c", "Third"}}).at(2);
  server_.SetOptions(Paced());
  mgr_->StartDownload(c, &late);
  mgr_->StopAllDownloads();
  mgr_->Callback()->OnCompleted(Target("Third.pdf").string());
  ASSERT_TRUE(PumpUntil([&] { return log_.Has("not found doc info:" + Target("Third.pdf").string()); }));
  EXPECT_EQ(late.ends, 0);
  EXPECT_EQ(c->state, 0);
}

TEST_F(DownloadsTest, DownloadAddresses) {
  struct Case {
    const char* dlurl;
    const char* token;
    std::string want;
  } cases[] = {
      {"/dl/a?k=1", "", server_.Url("/dl/a?k=1")},
      {"/dl/a?k=1", "tk", server_.Url("/dl/a?k=1") + "&token=tk"},
      {"http://127.0.0.1:1/x?k=1", "tk", "http://127.0.0.1:1/x?k=1"},  // another server: no token
  };
  for (const Case& c : cases) {
    CommonInfo::GetInstance()->SetLoginToken(c.token);
    auto doc = std::make_shared<qevDocumentInfo>();
    doc->dlurl = c.dlurl;
    EXPECT_EQ(mgr_->GetDownloadUrl(doc), c.want) << c.dlurl << " " << c.token;
  }
  CommonInfo::GetInstance()->SetLoginToken("tk");
  auto doc = List({{"a", "Plan"}}).at(0);
  Recorder r;
  mgr_->StartDownload(doc, &r);
  ASSERT_TRUE(PumpUntil([&] { return r.ends > 0; }));
  EXPECT_EQ(r.Last(), "s:a:2");
}

TEST_F(DownloadsTest, TargetPathsStayBelowTheRootAndApart) {
  const fs::path root = downloads_ / "QEDownloadFile";
  struct Case {
    const char* mid;
    const char* id;
    const char* name;
    fs::path want;
  } cases[] = {
      {"1001", "a", "Plan", root / "1001" / "Plan.pdf"},
      {"", "u1", "Plan", root / "uploadfile" / "u1" / "Plan.pdf"},
      {"", "u1", "Plan", root / "uploadfile" / "u1" / "Plan.pdf"},  // folders already there
      {"1001", "a", "../../x", root / "1001" / ".._.._x.pdf"},
      {"1001", "a", "a/b", root / "1001" / "a_b.pdf"},
      {"1001", "a", "..", root / "1001" / "_.pdf"},
      {"..", "a", "n", root / "_" / "n.pdf"},
      {"", "../..", "n", root / "uploadfile" / ".._.." / "n.pdf"},
  };
  for (const Case& c : cases) {
    auto doc = std::make_shared<qevDocumentInfo>();
    doc->mid = c.mid;
    doc->id = c.id;
    doc->name = c.name;
    doc->extname = "pdf";
    const std::string path = mgr_->GetDownloadPath(doc);
    EXPECT_EQ(path, c.want.string()) << c.mid << "|" << c.id << "|" << c.name;
    EXPECT_EQ(fs::weakly_canonical(path).string().rfind(fs::weakly_canonical(root).string(), 0), 0u) << path;
  }

  // Two documents of one meeting with one file name download apart, each heard under its own id.
  auto docs = List({{"a", "Same"}, {"b", "Same"}});
  Recorder ra, rb;
  mgr_->StartDownload(docs[1], &rb);
  mgr_->StartDownload(docs[0], &ra);
  EXPECT_EQ(mgr_->DownloaderCount(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return ra.ends && rb.ends; }));
  EXPECT_EQ(ra.Last(), "s:a:2");
  EXPECT_EQ(rb.Last(), "s:b:2");
  EXPECT_EQ(docs[0]->path, Target("Same.pdf").string());
  EXPECT_EQ(docs[1]->path, Target("Same_b.pdf").string());

  // Without a Downloads folder nothing starts.
  fs::remove_all(downloads_);
  EXPECT_EQ(mgr_->GetDownloadPath(docs[0]), "");
}

TEST_F(DownloadsTest, LastListenerLeavingKeepsTheEndRecordedAndALaterStartAnswered) {
  server_.SetOptions(Paced());
  auto doc = List({{"a", "Plan"}}).at(0);
  {
    Recorder gone;
    mgr_->StartDownload(doc, &gone);
    mgr_->RemoveCallback(doc, &gone);
  }
  Recorder later;
  mgr_->StartDownload(doc, &later);
  EXPECT_EQ(mgr_->DownloaderCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return later.ends > 0; }));
  EXPECT_EQ(later.Last(), "s:a:2");
  EXPECT_EQ(doc->state, 1);
  EXPECT_EQ(server_.Requests(), 1);
}

TEST_F(DownloadsTest, ReportsForADestroyedManagerAreDropped) {
  server_.SetOptions(Paced());
  auto doc = List({{"a", "Plan"}}).at(0);
  Recorder r;
  mgr_->StartDownload(doc, &r);
  auto cb = mgr_->Callback();
  mgr_.reset();
  cb->OnCompleted(Target("Plan.pdf").string());
  bool ran = false;
  UiTaskDispatcher::Instance().Post([&] { ran = true; });
  ASSERT_TRUE(PumpUntil([&] { return ran; }));
  EXPECT_EQ(r.ends, 0);
}

}  // namespace

// ---- the page's document commands ----

namespace {

struct Reports : IQevDocumentReports {
  void NotifyDocDownloadProgress(const std::string& id, int progress, int state) override {
    events.push_back("22:" + id + ":" + std::to_string(progress) + ":" + std::to_string(state));
  }
  void NotifyDocOpenResult(const std::string& id, bool success, int error) override {
    events.push_back("21:" + id + ":" + (success ? "ok" : "fail") + ":" + std::to_string(error));
  }
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  std::vector<std::string> events;
};

class PageCommandsTest : public DownloadsTest {
 protected:
  void SetUp() override {
    DownloadsTest::SetUp();
    helper_ = std::make_unique<qevDocumentH5Helper>(*store_, *mgr_, [this] { return &reports_; });
  }
  void TearDown() override {
    helper_.reset();
    DownloadsTest::TearDown();
  }
  // What the shell was asked to open, in order.
  std::vector<std::string> Opened() const {
    std::vector<std::string> out;
    std::ifstream in(shell_);
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(5, line.find('\t', 5) - 5));
    return out;
  }
  std::string OpenDoc(const std::string& id, const std::string& extra = "") {
    return R"({"doc_code":")" + id + R"(","meeting_id":"1001","name":"Plan","ext_name":"pdf","type":"pdf",)"
           R"("dlurl":"/dl/)" + id + "\"" + extra + "}";
  }
  fs::path shell_ = dir_.path() / "shell.txt";
  EnvVar shellVar_{"QEV_WIN32_SHELL_RECORD", (dir_.path() / "shell.txt").string()};
  Reports reports_;
  std::unique_ptr<qevDocumentH5Helper> helper_;
};

TEST_F(PageCommandsTest, OpeningWithoutADownload) {
  const std::string upload = (dir_.path() / "up.pdf").string();
  std::ofstream(upload) << "x";
  helper_->OpenFile(R"({"doc_code":"u","uploadPath":")" + upload + "\"}");
  EXPECT_EQ(reports_.events, std::vector<std::string>{"21:u:ok:0"});
  EXPECT_FALSE(store_->GetDocumentInfo("u"));  // the store is not touched

  reports_.events.clear();
  helper_->OpenFile(R"({"doc_code":"n","meeting_id":"1001","name":"N"})");
  EXPECT_EQ(reports_.events, std::vector<std::string>{"21:n:fail:-1"});
  ASSERT_TRUE(store_->GetDocumentInfo("n"));
  EXPECT_EQ(store_->GetDocumentInfo("n")->state, 2);

  reports_.events.clear();
  helper_->OpenFile(R"({"doc_code":"o","meeting_id":"1001","type":"online","online_doc_url":"https://docs.example/o"})");
  EXPECT_EQ(reports_.events, std::vector<std::string>{"21:o:ok:0"});
  EXPECT_EQ(mgr_->DownloaderCount(), 0u);
  EXPECT_EQ(store_->GetDocumentInfo("o")->state, 2);
  EXPECT_EQ(Opened(), (std::vector<std::string>{upload, "https://docs.example/o"}));

  // An uploaded file recorded by the application opens from its saved place and gains its meeting.
  reports_.events.clear();
  const std::string saved = (dir_.path() / "saved.docx").string();
  std::ofstream(saved) << "x";
  helper_->UploadFileHadSaved(saved, R"({"code":"s","name":"S","docExt":"docx","type":"word","size":1})");
  helper_->OpenFile(R"({"doc_code":"s","meeting_id":"1001"})");
  EXPECT_EQ(reports_.events, std::vector<std::string>{"21:s:ok:0"});
  EXPECT_EQ(Opened().back(), saved);
  auto s = store_->GetDocumentInfo("s");
  EXPECT_EQ(s->mid, "1001");
  EXPECT_EQ(s->state, 1);
  EXPECT_EQ(s->path, saved);

  // Unparsable commands change nothing and report nothing.
  reports_.events.clear();
  helper_->OpenFile("{");
  helper_->OpenFile("null");
  helper_->NotifyOpenDocList(R"({"doc_info":{}})");
  helper_->UploadFileHadSaved(saved, "[");
  EXPECT_TRUE(reports_.events.empty());
  EXPECT_TRUE(log_.Has("not found doc info"));
}

TEST_F(PageCommandsTest, OnlyDocumentsReachTheirDefaultProgram) {
  for (const char* name : {"run.sh", "app.desktop", "tool.exe", "x.js", "noext", "m.docm"}) {
    const std::string p = (dir_.path() / name).string();
    std::ofstream(p) << "#!/bin/sh\n";
    helper_->OpenFile(R"({"doc_code":"h","uploadPath":")" + p + "\"}");
  }
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(reports_.events, std::vector<std::string>(6, "21:h:fail:-1"));  // on to the store, no address

  reports_.events.clear();
  helper_->OpenFile(R"js({"doc_code":"j","meeting_id":"1001","type":"online","online_doc_url":"javascript:alert(1)"})js");
  helper_->OpenFile(R"({"doc_code":"f","meeting_id":"1001","type":"online","online_doc_url":"file:///etc/passwd"})");
  EXPECT_EQ(reports_.events, (std::vector<std::string>{"21:j:fail:5", "21:f:fail:5"}));

  // A downloaded file of a program type is not run.
  reports_.events.clear();
  helper_->OpenFile(R"({"doc_code":"x","meeting_id":"1001","name":"evil","ext_name":"desktop","dlurl":"/dl/x"})");
  ASSERT_TRUE(PumpUntil([&] { return reports_.Has("21:x:fail:5"); }));
  EXPECT_TRUE(Opened().empty());
}

TEST_F(PageCommandsTest, DownloadThenOpen) {
  // A known record whose file is gone downloads again and opens at the end.
  List({{"a", "Plan"}});
  store_->UpdateDocumentInfo("a", 1, (dir_.path() / "gone.pdf").string());
  server_.SetOptions(Paced());
  helper_->OpenFile(OpenDoc("a"));
  helper_->OpenFile(OpenDoc("a"));  // twice while it downloads
  EXPECT_EQ(helper_->PendingCount(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return reports_.Has("21:a:ok:0"); }));
  ASSERT_GE(reports_.events.size(), 3u);
  EXPECT_EQ(reports_.events.front().rfind("22:a:", 0), 0u);
  EXPECT_EQ(reports_.events.front().back(), '1');  // running
  EXPECT_EQ(reports_.events[reports_.events.size() - 2], "22:a:0:2");
  EXPECT_EQ(Opened(), std::vector<std::string>{Target("Plan.pdf").string()});
  EXPECT_EQ(helper_->PendingCount(), 1u);
  EXPECT_EQ(store_->GetDocumentInfo("a")->state, 1);

  // A failed download reports state 3 and opens nothing; its entry waits for the next end.
  LoopbackHttpServer::Options broken;
  broken.dropAfter = 100;
  server_.SetOptions(broken);
  reports_.events.clear();
  helper_->OpenFile(OpenDoc("b"));
  ASSERT_TRUE(PumpUntil([&] { return reports_.Has("22:b:0:3"); }));
  EXPECT_EQ(reports_.events, std::vector<std::string>{"22:b:0:3"});
  EXPECT_EQ(helper_->PendingCount(), 2u);

  // The page saw b downloading: its download starts again and reports, but nothing opens there.
  server_.SetOptions({});
  store_->UpdateDocumentInfo("b", 0, "");
  helper_->NotifyOpenDocList(R"({"doc_info":[{"doc_code":"b"},{"doc_code":"unknown"}]})");
  ASSERT_TRUE(PumpUntil([&] { return reports_.Has("22:b:0:2"); }));
  // ... except the entry the failed one left, which this end takes out.
  EXPECT_EQ(helper_->PendingCount(), 1u);
}

TEST_F(PageCommandsTest, HelperDestroyedDuringATransferIsNotCalled) {
  server_.SetOptions(Paced());
  helper_->OpenFile(OpenDoc("a"));
  ASSERT_EQ(mgr_->DownloaderCount(), 1u);
  helper_.reset();
  ASSERT_TRUE(PumpUntil([&] { return mgr_->DownloaderCount() == 0; }));
  EXPECT_TRUE(reports_.events.empty() || reports_.events.back().rfind("22:a:", 0) == 0);
  EXPECT_EQ(store_->GetDocumentInfo("a")->state, 1);  // the end is still recorded
}

}  // namespace
