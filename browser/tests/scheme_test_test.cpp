// The local web application and the document write-back, through page loads and requests of the
// headless browser, with a temporary program folder and Documents folder.
#include "browser/scheme_test.h"

#include "cef/cef_test.h"
#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"
#include "shared/renderer/client_app_renderer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;
using namespace client::scheme_test;

// The meeting SDK's export, recorded: the record is read during the call, as the SDK does.
std::vector<std::string> g_saved;
extern "C" int InvokeNativeCmd(const char* cmd, void* param, bool) {
  auto* info = static_cast<LocalFileInfo*>(param);
  std::ifstream in(info->file_path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  g_saved.push_back(std::string(cmd) + "|" + info->doc_info + "|" + info->file_path + "|" + bytes);
  return 0;
}

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Runs a resource handler to its end: status, MIME type and body.
struct Served {
  int status = 0;
  std::string mime, body;
};
Served Drive(CefRefPtr<CefResourceHandler> h, const std::vector<int>& read_sizes = {4096}) {
  Served s;
  bool handle = false;
  EXPECT_TRUE(h->Open(CefRequest::Create(), handle, nullptr));
  EXPECT_TRUE(handle);
  auto r = CefResponse::Create();
  int64_t length = 0;
  CefString redirect;
  h->GetResponseHeaders(r, length, redirect);
  s.status = r->GetStatus();
  s.mime = r->GetMimeType().ToString();
  char buf[4096];
  for (size_t i = 0;; ++i) {
    int want = read_sizes[std::min(i, read_sizes.size() - 1)], got = 0;
    if (!h->Read(buf, want, got, nullptr)) break;
    EXPECT_LE(got, want);
    s.body.append(buf, size_t(got));
  }
  return s;
}

class OtherOrigin : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest>) override {
    static const std::string page = "<p>other</p>";
    return new CefStreamResourceHandler("text/html", CefStreamReader::CreateForData(page.data(), page.size()));
  }
  IMPLEMENT_REFCOUNTING(OtherOrigin);
};

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    std::lock_guard<std::mutex> lock(m_);
    browser_ = b;
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> f, int status) override {
    std::lock_guard<std::mutex> lock(m_);
    if (f->IsMain()) loads_.push_back(f->GetURL().ToString() + " " + std::to_string(status));
    cv_.notify_all();
  }
  bool WaitLoad(const std::string& entry) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60),
                        [&] { return std::find(loads_.begin(), loads_.end(), entry) != loads_.end(); });
  }
  CefRefPtr<CefBrowser> browser() {
    std::lock_guard<std::mutex> lock(m_);
    return browser_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  CefRefPtr<CefBrowser> browser_;
  std::vector<std::string> loads_;
  IMPLEMENT_REFCOUNTING(Client);
};

qev::testsupport::TempFolder* g_root;
std::string g_program;  // with a trailing '/'
std::vector<std::string> g_lines;
std::mutex g_lines_m;

// One runtime and one program folder for the whole program.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = new qev::testsupport::TempFolder("qev-scheme-");
    g_program = (g_root->path() / "program").string() + "/";
    WriteText(g_program + "dist/index.html", "<p>INDEX</p>");
    WriteText(g_program + "dist-intel/downloading.html", "<p>INTEL</p>");
    WriteText(g_program + "dist/install_breakdown.html", "<p>BREAKDOWN</p>");
    WriteText(g_program + "dist/LICENSE", "LICENSE");
    WriteText(g_root->path() / "secret.txt", "SECRET");
    fs::create_symlink(g_root->path() / "secret.txt", g_program + "dist/link.txt");
    fs::create_directories(g_root->path() / "Documents");
    setenv("QEV_FOLDER_PERSONAL", (g_root->path() / "Documents").c_str(), 1);
    qevlog::SetMaxSeverity(qevlog::verbose);
    qevlog::SetCapture([](qevlog::Severity, const std::string& line) {
      std::lock_guard<std::mutex> lock(g_lines_m);
      g_lines.push_back(line);
    });
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, new client::ClientAppRenderer(), nullptr));
    RegisterLocalSchemeHandlers();
    CefRegisterSchemeHandlerFactory("qev", "localhost", new LocalAppSchemeHandlerFactory(g_program));
    CefRegisterSchemeHandlerFactory("qev", "other", new OtherOrigin());
  }
  void TearDown() override {
    CefShutdown();
    qevlog::SetCapture(nullptr);
    delete g_root;
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Env());

class LocalApp : public ::testing::Test {
 protected:

  void Open(const std::string& url, const std::string& loaded) {
    client_ = new Client();
    CefWindowInfo info;
    info.bounds = {0, 0, 400, 300};
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), url, CefBrowserSettings(), nullptr,
                                              CefRequestContext::CreateContext(CefRequestContext::GetGlobalContext(), nullptr)));
    ASSERT_TRUE(client_->WaitLoad(loaded));
    browser_ = client_->browser();
  }
  std::string Eval(const std::string& script, int64_t frame = 0) {
    std::string v;
    EXPECT_TRUE(cef_test::RunScript(browser_, script, &v, 60000, frame)) << v;
    return v;
  }
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_lines_m);
    for (auto& l : g_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  CefRefPtr<Client> client_;
  CefRefPtr<CefBrowser> browser_;
};

TEST_F(LocalApp, PagesComeFromTheProgramFolderWithTheBreakdownFallbacks) {
  Open("qev://localhost/dist/index.html?lang=en#/home", "qev://localhost/dist/index.html?lang=en#/home 200");
  EXPECT_EQ(Eval("document.body.textContent"), "\"INDEX\"");
  const struct {
    std::string url, type, body;
  } rows[] = {
      {"qev://localhost/dist/index.html?lang=en#/home", "text/html", "<p>INDEX</p>"},
      {"qev://localhost/dist-intel/downloading.html", "text/html", "<p>INTEL</p>"},
      {"qev://localhost/dist/img/a%20b.png", "text/html", "<p>BREAKDOWN</p>"},
      {"qev://localhost/", "text/html", "<p>BREAKDOWN</p>"},
      {"qev://localhost/dist/LICENSE", "null", "LICENSE"},
      {"qev://localhost/dist/none.html", "text/html", "<p>BREAKDOWN</p>"},
      {"qev://localhost/dist/link.txt", "text/html", "<p>BREAKDOWN</p>"},  // a link out of the folder
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.url);
    std::string v = Eval("fetch('" + cef_test::InternalUrl(r.url) +
                         "').then(async (x) => [x.status, x.headers.get('content-type'), await x.text()])");
    EXPECT_EQ(v, "[200," + (r.type == "null" ? std::string("null") : "\"" + r.type + "\"") + ",\"" + r.body + "\"]");
  }
  // Paths that a browser would not send: the factory alone.
  CefRefPtr<LocalAppSchemeHandlerFactory> factory = new LocalAppSchemeHandlerFactory(g_program);
  for (const char* url : {"qev://localhost/dist/../../secret.txt", "qev://localhost/./dist/index.html",
                          "qev://localhost/dist//index.html", "qev://localhost/dist/"}) {
    auto request = CefRequest::Create();
    request->SetURL(url);
    EXPECT_EQ(Drive(factory->Create(nullptr, nullptr, "qev", request)).body, "<p>BREAKDOWN</p>") << url;
  }
  // Without the installed page: the inline one, in reads of any size.
  fs::remove(g_program + "dist/install_breakdown.html");
  std::string v = Eval("fetch('" + cef_test::InternalUrl("qev://localhost/dist/none.html") +
                       "').then(async (x) => [x.status, x.headers.get('content-type'), "
                       "Array.from(new Uint8Array(await x.arrayBuffer()).slice(0, 6))])");
  EXPECT_EQ(v, "[200,\"text/html\",[60,104,49,62,179,204]]");
  for (const std::vector<int>& sizes : {std::vector<int>{1}, std::vector<int>{7}, std::vector<int>{100}}) {
    auto request = CefRequest::Create();
    request->SetURL("qev://localhost/dist/none.html");
    Served s = Drive(factory->Create(nullptr, nullptr, "qev", request), sizes);
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.mime, "text/html");
    EXPECT_EQ(s.body, "<h1>\xB3\xCC\xD0\xF2\xD2\xEC\xB3\xA3\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xCF\xC2\xD4\xD8\xB0\xB2\xD7\xB0</h1>");
  }
  WriteText(g_program + "dist/install_breakdown.html", "<p>BREAKDOWN</p>");
}

TEST(DecodeHeaderValue, Table) {
  const std::pair<std::string, std::string> rows[] = {
      {"report%20v1.pdf", "report v1.pdf"}, {"a%C2%A0b.pdf", "a b.pdf"}, {"%c2%a0", "\xC2\xA0"},
      {"name%4", ""}, {"x%", ""}, {"a+b", "a+b"}, {"%e4%B8%ad", "\xE4\xB8\xAD"}, {"%zz", std::string(1, '\0')},
  };
  for (auto& [in, out] : rows) EXPECT_EQ(DecodeHeaderValue(in), out) << in;
}

class WriteBack : public LocalApp {
 protected:
  void SetUp() override {
    Open("qev://localhost/dist/index.html", "qev://localhost/dist/index.html 200");
    g_saved.clear();
  }
  std::string Post(const std::string& code, const std::string& name, const std::string& end, const std::string& info,
                   const std::string& body, int64_t frame = 0) {
    std::string headers = "{docCode: " + Quote(code) + ", docName: " + Quote(name);
    if (!end.empty()) headers += ", docEnd: " + Quote(end);
    if (!info.empty()) headers += ", docInfo: " + Quote(info);
    headers += "}";
    return Eval("fetch('http://qevwritebuffer/write', {method: 'POST', headers: " + headers + ", body: " + body +
                    "}).then((r) => r.status, (e) => 'failed: ' + e)",
                frame);
  }
  // The same request straight to the write-back handler, as from a page of the local web
  // application; its status.
  static int Direct(const std::string& code, const std::string& name, const std::string& body) {
    auto request = CefRequest::Create();
    request->SetURL("http://qevwritebuffer/write");
    request->SetMethod("POST");
    request->SetHeaderByName("docCode", code, true);
    request->SetHeaderByName("docName", name, true);
    auto element = CefPostDataElement::Create();
    element->SetToBytes(body.size(), body.data());
    auto post = CefPostData::Create();
    post->AddElement(element);
    request->SetPostData(post);
    CefRefPtr<client::scheme_test::WriteFileRequestHandler> handler =
        new client::scheme_test::WriteFileRequestHandler(true);
    CefRefPtr<Continued> continued = new Continued();
    EXPECT_TRUE(handler->ProcessRequest(request, continued));
    EXPECT_TRUE(continued->done);
    auto response = CefResponse::Create();
    int64_t length = 0;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    return response->GetStatus();
  }
  struct Continued : CefCallback {
    void Continue() override { done = true; }
    void Cancel() override {}
    bool done = false;
    IMPLEMENT_REFCOUNTING(Continued);
  };
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("\\'") : std::string(1, c);
    return q + "'";
  }
  fs::path Downloads() { return g_root->path() / "Downloads"; }
  fs::path Doc(const std::string& code, const std::string& name) {
    return Downloads() / "QEDownloadFile" / "uploadfile" / code / name;
  }
};

TEST_F(WriteBack, ChunksMakeOneFileAndTheLastOneReportsItOnce) {
  fs::create_directories(Downloads());
  EXPECT_EQ(Post("d1", "report%20v1.pdf", "", "", "'one,'"), "200");
  EXPECT_EQ(Post("d1", "report%20v1.pdf", "TRUE", "%7B%7D", "'two,'"), "200");  // no end
  EXPECT_EQ(Post("d1", "report%20v1.pdf", "1", "%7B%7D", "'three,'"), "200");   // no end
  EXPECT_EQ(Post("d1", "report%20v1.pdf", "true", "", "'four,'"), "200");        // no information: open
  EXPECT_TRUE(g_saved.empty());
  EXPECT_EQ(Post("d1", "report%20v1.pdf", "true", "%7B%22code%22%3A%22d1%22%7D", "new Uint8Array([53, 0, 54])"), "200");
  const std::string path = Doc("d1", "report v1.pdf").string();
  ASSERT_EQ(g_saved.size(), 1u);
  EXPECT_EQ(g_saved[0], "save_local_file_info|{\"code\":\"d1\"}|" + path + "|one,two,three,four,5" + std::string(1, '\0') + "6");
  // The same code again: a new document, the file truncated.
  EXPECT_EQ(Post("d1", "report%20v1.pdf", "", "", "'again'"), "200");
  EXPECT_EQ(ReadFile(path), "again");
}

TEST_F(WriteBack, RefusedAndFailedRequestsAreAnsweredAndReportNothing) {
  // No Downloads folder: the first folder cannot be made.
  fs::remove_all(Downloads());
  EXPECT_EQ(Post("d2", "a.pdf", "", "", "'x'"), "500");
  EXPECT_TRUE(Logged("create dir falied:" + (Downloads() / "QEDownloadFile").string() + "/,3"));
  fs::create_directories(Downloads());
  const struct {
    std::string code, name, body, status;
  } refused[] = {
      {"d3", "..%2Fx", "'x'", "400"},
      {"a/b", "n.pdf", "'x'", "400"},
      {"..", "n.pdf", "'x'", "400"},
      {"d3", "n%00.pdf", "'x'", "400"},
      {"d3", "n.pdf", "''", "400"},
  };
  for (auto& r : refused) EXPECT_EQ(Post(r.code, r.name, "", "", r.body), r.status) << r.code << " " << r.name;
  EXPECT_TRUE(Logged("data invalid"));
  EXPECT_FALSE(fs::exists(Downloads() / "QEDownloadFile" / "uploadfile" / "d3"));
  EXPECT_FALSE(fs::exists(g_root->path() / "x"));
  // A full-size chunk still fits, through the browser (large bodies are letters: the browser's own
  // protocol spells each zero byte in six); a byte more is refused by its size alone, shown on the
  // handler itself.
  EXPECT_EQ(Post("d4", "big.bin", "", "", "new Uint8Array(8388608).fill(97)"), "200");
  EXPECT_EQ(fs::file_size(Doc("d4", "big.bin")), 8388608u);
  EXPECT_EQ(Direct("d3", "n.pdf", std::string(8388609, 'a')), 413);
  EXPECT_TRUE(Logged("refused: chunk of 8388609 bytes"));
  // A name that decodes to nothing: no file, the document failed, its end reports nothing.
  EXPECT_EQ(Post("d5", "name%4", "", "", "'x'"), "500");
  EXPECT_TRUE(Logged("create file failed:"));
  EXPECT_EQ(Post("d5", "name%4", "true", "%7B%7D", "'y'"), "500");
  EXPECT_TRUE(g_saved.empty());
  // Another origin's page may not write.
  Eval("new Promise((ok) => { const f = document.createElement('iframe'); f.onload = ok; f.src = '" +
       cef_test::InternalUrl("qev://other/page.html") + "'; document.body.appendChild(f); })");
  int64_t other = 0;
  for (auto& f : cef_test::Frames(browser_))
    if (f.url == "qev://other/page.html") other = f.id;
  ASSERT_NE(other, 0);
  EXPECT_EQ(Post("d6", "n.pdf", "", "", "'x'", other), "403");
  EXPECT_FALSE(fs::exists(Downloads() / "QEDownloadFile" / "uploadfile" / "d6"));
}

TEST(DownloadFolder, BesideDocumentsKeepingItsSeparator) {
  qev::testsupport::TempFolder root("qev-downloads-");
  const std::string base = root.path().string();
  const std::pair<std::string, std::string> rows[] = {
      {"/zud/Documents", "/zud/Downloads"},
      {"/data/MyDocs", "/data/MyDownloads"},
      {"/data/docs", "/data/Downloads"},
  };
  for (auto& [documents, downloads] : rows) {
    fs::create_directories(base + documents);
    setenv("QEV_FOLDER_PERSONAL", (base + documents).c_str(), 1);
    EXPECT_EQ(DocumentWriteLocalFileHelper::GetInstance()->GetDownloadSystemDir(), base + downloads) << documents;
  }
  setenv("QEV_FOLDER_PERSONAL", (base + "/missing").c_str(), 1);
  EXPECT_EQ(DocumentWriteLocalFileHelper::GetInstance()->GetDownloadSystemDir(), "");
}

}  // namespace
