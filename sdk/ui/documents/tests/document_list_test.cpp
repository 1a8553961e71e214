// The document list in both variants, inside a real documents window (and a small host window for
// the share chooser's variant): rows, sizes, icons, names, states, selection and the flows that a
// click starts, with dialogs answered through injected input inside their modal loops.
#include <fstream>

#include "documents_ui_testbed.h"
#include "loopback_http_server.h"
#include "qevdocuments/document_list.h"
#include "qevdocuments/document_wnd.h"
#include "qevsdk/ui_helpers.h"

namespace fs = std::filesystem;
using namespace qevdoc_test;

namespace {

// The service's type text of an extension.
std::string TypeText(const std::string& ext) {
  if (ext.rfind("ppt", 0) == 0) return "ppt";
  if (ext.rfind("xls", 0) == 0) return "excel";
  if (ext == "pdf") return "pdf";
  return "word";
}

std::string Doc(const std::string& id, const std::string& name, const std::string& ext, int64_t size,
                const std::string& extra = "") {
  return R"({"code":")" + id + R"(","name":")" + name + R"(","docExt":")" + ext + R"(","type":")" + TypeText(ext) +
         R"(","size":)" + std::to_string(size) + extra + "}";
}

std::string Online(const std::string& id, const std::string& name, const std::string& url) {
  return R"({"code":")" + id + R"(","name":")" + name + R"(","type":"online","url":")" + url + R"("})";
}

qevDocumentInfoPtr Record(const std::string& id, int type = kDocTypePdf) {
  auto r = std::make_shared<qevDocumentInfo>();
  r->id = id;
  r->name = "doc " + id;
  r->extname = "pdf";
  r->type = type;
  r->size = 2048;
  r->state = kDocNotDownloaded;
  return r;
}

TEST(DocumentSizeText, FormatsBytesKilobytesMegabytesAndOnline) {
  struct Case {
    int64_t size;
    int type;
    const wchar_t* text;
  } cases[] = {{512, kDocTypePdf, L"512B"},           {1536, kDocTypeWord, L"1.50KB"},
               {1048576, kDocTypePpt, L"1.00MB"},     {1048575, kDocTypeExcel, L"1024.00KB"},
               {1023, kDocTypePdf, L"1023B"},         {0, kDocTypePdf, L"0B"},
               {5 * 1048576, kDocTypeOnline, L"-"}};
  for (const auto& c : cases) {
    qevDocumentInfo info;
    info.size = c.size;
    info.type = c.type;
    EXPECT_EQ(qevDocumentContainerItem::FormatSize(info), c.text) << c.size;
  }
}

class DocumentListTest : public DocumentsUiTest {
 protected:
  qevDocumentContainer& List() { return *wnd_->GetList(); }
  // The document list changed: the window reloads its list from the store (laid out once
  // painted).
  void Reload() {
    qevUIMsgCenter::GetInstance().SendMsg(197637, nullptr, 0, true, 0);
    desktop::pumpPending();
  }
  std::wstring Bk(DuiLib::CControlUI* c) { return c ? std::wstring(c->GetBkImage()) : L""; }
};

TEST_F(DocumentListTest, EmptyStateRowHeightAndReload) {
  OpenWindow();
  EXPECT_TRUE(Shown(L"label_no_doc"));
  EXPECT_FALSE(Shown(L"item_container"));
  EXPECT_EQ(List().RowCount(), 0);

  List().AddDocument(Record("a"));
  EXPECT_FALSE(Shown(L"label_no_doc"));
  EXPECT_TRUE(Shown(L"item_container"));

  FileDocuments("[" + Doc("1", "one", "pdf", 10) + "," + Doc("2", "two", "docx", 10) + "," +
                Doc("3", "three", "pptx", 10) + "," + Doc("4", "four", "xlsx", 10) + "," +
                Doc("5", "five", "pdf", 10) + "]");
  // The list changed: the window reloads its list from the store.
  Reload();
  ASSERT_EQ(List().RowCount(), 5);
  EXPECT_EQ(List().RowAt(0)->GetRecord()->id, "1");
  EXPECT_EQ(List().RowAt(4)->GetRecord()->id, "5");
  EXPECT_EQ(Pm().FindControl(L"item_container")->GetFixedHeight(), 200);

  FileDocuments("[]");
  Reload();
  EXPECT_EQ(List().RowCount(), 0);
  EXPECT_TRUE(Shown(L"label_no_doc"));
}

TEST_F(DocumentListTest, AddedDocumentAlreadyShownAddsNoSecondRow) {
  OpenWindow();
  FileDocuments("[" + Doc("1", "one", "pdf", 10) + "]");
  Reload();
  // The service's "added" event for a document the reload already brought.
  wnd_->AddDocument(qevDocumentInfoMgr::Instance().GetDocumentInfo("1"));
  ASSERT_EQ(List().RowCount(), 1);
  List().DocDeleted("1");
  EXPECT_EQ(List().RowCount(), 0);
  EXPECT_TRUE(Shown(L"label_no_doc"));
  List().DocDeleted("1");
  EXPECT_TRUE(log_.Has("not found item:1"));
}

TEST_F(DocumentListTest, RowShowsIconSizeAndDisplayNameByType) {
  OpenWindow();
  FileDocuments("[" + Doc("p", "slides", "pptx", 1536) + "," + Doc("w", "letter", "docx", 512) + "," +
                Doc("x", "sheet", "xlsx", 1048576) + "," + Doc("f", "paper", "pdf", 1048575) + "," +
                Online("o", "wiki", "https://docs.test/w/1") + "]");
  Reload();
  struct Case {
    const char* id;
    const wchar_t* icon;
    const wchar_t* size;
    const wchar_t* name;
  } cases[] = {{"p", L"label_doc_ppt.png", L"1.50KB", L"slides.pptx"},
               {"w", L"label_doc_word.png", L"512B", L"letter.docx"},
               {"x", L"label_doc_excel.png", L"1.00MB", L"sheet.xlsx"},
               {"f", L"label_doc_pdf.png", L"1024.00KB", L"paper.pdf"},
               {"o", L"label_doc_link.png", L"-", L"wiki https://docs.test/w/1"}};
  for (const auto& c : cases) {
    auto* row = List().FindRow(c.id);
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(Bk(RowControl(row, L"btn_doc_type_image")),
              std::wstring(L"autopng='true' file='skin/images/") + c.icon + L"' restype='0' dest='24,8,48,32'");
    EXPECT_EQ(RowControl(row, L"btn_doc_size")->GetText().GetData(), std::wstring(c.size)) << c.id;
    EXPECT_EQ(RowControl(row, L"btn_doc_name")->GetText().GetData(), std::wstring(c.name)) << c.id;
  }
}

// On the kit's metric (half the font size per character) the row's 200 px name holds 28
// characters: 60 are cut, one and five are not.
TEST_F(DocumentListTest, NameIsShownWholeOrCutToAPrefixThatFits) {
  OpenWindow();
  const std::string longName(60, 'n');
  FileDocuments("[" + Doc("fit", "short", "pdf", 1) + "," + Doc("cut", longName, "pdf", 1) + "," +
                Doc("one", "x", "pdf", 1) + "]");
  Reload();
  for (const char* id : {"fit", "one"}) {
    auto* row = List().FindRow(id);
    auto* name = RowControl(row, L"btn_doc_name");
    auto* space = RowControl(row, L"lbl_doc_name_space");
    // Whole name; the spacer takes the rest of the maximum width.
    EXPECT_EQ(name->GetFixedWidth() + space->GetFixedWidth(), row->MaxNameWidth()) << id;
    EXPECT_TRUE(space->IsVisible());
    EXPECT_EQ(std::wstring(name->GetText().GetData()).find(L"..."), std::wstring::npos);
  }
  auto* row = List().FindRow("cut");
  auto* name = static_cast<DuiLib::CLabelUI*>(RowControl(row, L"btn_doc_name"));
  const std::wstring shown = name->GetText().GetData();
  ASSERT_GE(shown.size(), 4u);
  ASSERT_EQ(shown.substr(shown.size() - 3), L"...");
  const std::wstring prefix = shown.substr(0, shown.size() - 3);
  EXPECT_EQ(qev::text::toUtf8(prefix), longName.substr(0, prefix.size()));
  EXPECT_EQ(name->GetFixedWidth(), row->MaxNameWidth());
  EXPECT_FALSE(RowControl(row, L"lbl_doc_name_space")->IsVisible());
  // The prefix fits the width left beside "...", and one more character would not fit the margin.
  auto width = [&](const std::wstring& t) {
    name->SetText(t.c_str());
    AdjustLabelWidthToText(name);
    return name->GetFixedWidth();
  };
  EXPECT_LE(width(prefix), row->AvailableNameWidth());
  EXPECT_GE(width(prefix + L"n") + 5, row->AvailableNameWidth());
}

TEST_F(DocumentListTest, DeleteButtonOnlyForTheMeetingsCreator) {
  for (bool creator : {true, false}) {
    SCOPED_TRACE(creator);
    SetCreator(creator);
    OpenWindow();
    FileDocuments("[" + Doc("1", "one", "pdf", 10) + "]");
    Reload();
    auto* del = RowControl(List().RowAt(0), L"btn_doc_delete");
    EXPECT_EQ(del->IsVisible(), creator);
    EXPECT_EQ(del->GetTag() != 0, creator);
    ::DestroyWindow(wnd_->GetHWND());
    delete wnd_;
    wnd_ = nullptr;
  }
}

TEST_F(DocumentListTest, TooltipsOfTheRowButtons) {
  OpenWindow();
  FileDocuments("[" + Doc("1", "one", "pdf", 10) + "]");
  Reload();
  auto* row = List().RowAt(0);
  row->SetRowState(1);
  desktop::pumpPending();
  struct Case {
    const wchar_t* button;
    const wchar_t* text;
  } cases[] = {{L"btn_doc_share", L"共享文档"},
               {L"btn_doc_delete", L"删除文档"},
               {L"btn_doc_refresh", L"下载失败，请重试"}};
  for (const auto& c : cases) {
    auto* b = RowControl(row, c.button);
    desktop::injectMouseMove(ScreenCentre(b));
    desktop::pumpPending();
    EXPECT_TRUE(Shown(L"tooltip_container")) << c.text;
    EXPECT_EQ(Pm().FindControl(L"tooltip_text")->GetText().GetData(), std::wstring(c.text));
    // Centred over the button, above it, in the list's coordinates.
    auto* tip = Pm().FindControl(L"tooltip_container");
    const RECT br = b->GetPos(), lr = List().GetPos();
    EXPECT_EQ(tip->GetFixedXY().cx + lr.left + tip->GetFixedWidth() / 2, (br.left + br.right) / 2);
    EXPECT_EQ(tip->GetFixedXY().cy + lr.top + tip->GetFixedHeight(), br.top);
    desktop::injectMouseMove(ScreenCentre(Pm().FindControl(L"lbl_header_name")));
    desktop::pumpPending();
    EXPECT_FALSE(Shown(L"tooltip_container"));
  }
}

struct DeleteCase {
  const char* what;
  bool creator;
  const wchar_t* answer;   // button of the confirmation
  int result;              // -1: none; 0 failure; 1 success
  const wchar_t* toast;    // expected toast after the result, or null
  bool rowStays;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.what; }

class DeleteFlowTest : public DocumentListTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteFlowTest, ConfirmRequestMaskAndResult) {
  const DeleteCase& c = GetParam();
  OpenWindow();
  FileDocuments("[" + Doc("d1", "one", "pdf", 10) + "," + Doc("d2", "two", "pdf", 10) + "]");
  Reload();
  std::vector<std::wstring> texts;
  bool maskedDuringConfirm = false;
  WhenDialog(L"qevDocumentConfirmWnd", [&](HWND) { maskedDuringConfirm = Shown(L"mask_layer"); });
  AnswerDialog(L"qevDocumentConfirmWnd", c.answer, &texts);
  InjectClick(RowControl(List().FindRow("d1"), L"btn_doc_delete"));
  ASSERT_TRUE(PumpUntil([&] { return !texts.empty() && !::FindWindowW(L"qevDocumentConfirmWnd", nullptr); }));
  EXPECT_EQ(texts[0], L"是否删除选中的文档？");
  EXPECT_EQ(texts[1], L"删除");
  EXPECT_EQ(texts[2], L"取消");
  EXPECT_TRUE(maskedDuringConfirm);
  if (c.result < 0) {
    EXPECT_TRUE(removals_.empty());
    EXPECT_FALSE(Shown(L"mask_layer"));
    EXPECT_TRUE(::IsWindowEnabled(wnd_->GetHWND()));
    return;
  }
  ASSERT_EQ(removals_, std::vector<std::string>{"d1"});
  // Waiting for the service's answer: masked, disabled, waiting prompt.
  EXPECT_TRUE(Shown(L"mask_layer"));
  EXPECT_TRUE(Shown(L"prompt_container"));
  EXPECT_FALSE(::IsWindowEnabled(wnd_->GetHWND()));
  SetCreator(c.creator);
  std::vector<std::wstring> prompt;
  if (c.result == 0) AnswerDialog(L"qevDocumentPromptWnd", L"btn_ok", &prompt);
  wnd_->OnDeleteResult(c.result == 1, "d1");
  if (c.result == 0) {
    ASSERT_EQ(prompt.size(), 4u);
    EXPECT_EQ(prompt[3], L"文档删除失败，请稍后再试");
  }
  EXPECT_EQ(List().FindRow("d1") != nullptr, c.rowStays);
  EXPECT_NE(List().FindRow("d2"), nullptr);
  EXPECT_FALSE(Shown(L"mask_layer"));
  EXPECT_FALSE(Shown(L"prompt_container"));
  EXPECT_TRUE(::IsWindowEnabled(wnd_->GetHWND()));
  if (c.toast) {
    EXPECT_TRUE(Shown(L"toast"));
    EXPECT_EQ(Pm().FindControl(L"toast")->GetText().GetData(), std::wstring(c.toast));
  } else {
    EXPECT_FALSE(Shown(L"toast"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteFlowTest,
    ::testing::Values(DeleteCase{"Cancelled", true, L"btn_cancel", -1, nullptr, true},
                      DeleteCase{"DeletedByCreator", true, L"btn_ok", 1, L"文档删除成功", false},
                      DeleteCase{"DeletedSeenByMember", false, L"btn_ok", 1, L"创会者已删除文档", false},
                      DeleteCase{"Refused", true, L"btn_ok", 0, nullptr, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DocumentListTest, RowRemovedWhileItsConfirmationRunsIsNotTouchedAfterwards) {
  OpenWindow();
  FileDocuments("[" + Online("o1", "wiki", "https://docs.test/w/1") + "," + Doc("d2", "two", "pdf", 10) + "]");
  Reload();
  // Another member deletes the document while the share confirmation is open; then the user
  // confirms.
  WhenDialog(L"qevDocumentConfirmWnd", [&](HWND h) {
    wnd_->OnDeleteResult(true, "o1");
    InjectClick(FindIn(h, L"btn_ok"));
  });
  InjectClick(RowControl(List().FindRow("o1"), L"btn_doc_share"));
  ASSERT_TRUE(PumpUntil([&] { return List().FindRow("o1") == nullptr && !::FindWindowW(L"qevDocumentConfirmWnd", nullptr); }));
  desktop::pumpPending();
  EXPECT_TRUE(chooser_.shared.empty());
  EXPECT_TRUE(::IsWindowEnabled(wnd_->GetHWND()));
  EXPECT_FALSE(Shown(L"mask_layer"));
  EXPECT_EQ(List().RowCount(), 1);
}

TEST_F(DocumentListTest, WithoutAnAnswerTo132097TheDeleteFlowRunsUnmasked) {
  OpenWindow();
  FileDocuments("[" + Doc("d1", "one", "pdf", 10) + "]");
  Reload();
  main_->UnregisterAllMsg();  // nobody answers 132097
  AnswerDialog(L"qevDocumentConfirmWnd", L"btn_ok");
  InjectClick(RowControl(List().FindRow("d1"), L"btn_doc_delete"));
  ASSERT_TRUE(PumpUntil([&] { return !removals_.empty(); }));
  EXPECT_EQ(removals_, std::vector<std::string>{"d1"});
  EXPECT_FALSE(Shown(L"mask_layer"));
  EXPECT_EQ(List().RowCount(), 1);
}

TEST_F(DocumentListTest, RefusedTargetsTakeTheFailedOpenRoad) {
  OpenWindow();
  const fs::path script = dir_.path() / "report.sh";
  std::ofstream(script) << "#!/bin/sh\necho run\n";
  const fs::path record = dir_.path() / "shell.log";
  setenv("QEV_WIN32_SHELL_RECORD", record.c_str(), 1);
  // A stored record that names a script as its downloaded file, and an online document whose
  // address is no web address.
  auto bad = Record("s");
  bad->extname = "sh";
  bad->path = script.string();
  bad->state = kDocDownloaded;
  auto js = Record("j", kDocTypeOnline);
  js->url = "javascript:alert(1)";
  for (const auto& r : {bad, js}) {
    SCOPED_TRACE(r->id);
    List().AddDocument(r);
    desktop::pumpPending();
    InjectClick(RowControl(List().FindRow(r->id), L"btn_doc_open"));
    desktop::pumpPending();
    EXPECT_TRUE(Shown(L"toast"));
    EXPECT_EQ(Pm().FindControl(L"toast")->GetText().GetData(), std::wstring(L"文档打开失败，5"));
    Pm().FindControl(L"toast")->SetVisible(false);
  }
  EXPECT_FALSE(fs::exists(record));
  unsetenv("QEV_WIN32_SHELL_RECORD");
}

TEST_F(DocumentListTest, CloseButtonOnlyHidesAndToastsNeedAVisibleWindow) {
  qev::win32::clock::ManualScope clock;
  OpenWindow();
  List().AddDocument(Record("a"));
  InjectClick(Pm().FindControl(L"btn_closeButton"));
  desktop::pumpPending();
  EXPECT_FALSE(::IsWindowVisible(wnd_->GetHWND()));
  ASSERT_TRUE(::IsWindow(wnd_->GetHWND()));
  wnd_->ShowToast(L"hidden", 3000);
  EXPECT_FALSE(Shown(L"toast"));
  ::ShowWindow(wnd_->GetHWND(), SW_SHOW);
  EXPECT_EQ(List().RowCount(), 1);

  // A second toast replaces the first and counts its time from the second call.
  wnd_->ShowToast(L"first", 3000);
  frametest::AdvanceMs(2000, 500);
  wnd_->ShowToast(L"second", 3000);
  frametest::AdvanceMs(2500, 500);
  EXPECT_TRUE(Shown(L"toast"));
  EXPECT_EQ(Pm().FindControl(L"toast")->GetText().GetData(), std::wstring(L"second"));
  auto* toast = Pm().FindControl(L"toast");
  RECT client{};
  ::GetClientRect(wnd_->GetHWND(), &client);
  EXPECT_EQ(toast->GetFixedXY().cx, (client.right - toast->GetFixedWidth()) / 2);
  EXPECT_EQ(toast->GetFixedXY().cy, (client.bottom - toast->GetFixedHeight()) / 2);
  frametest::AdvanceMs(1000, 500);
  EXPECT_FALSE(Shown(L"toast"));
}

TEST_F(DocumentListTest, WindowCentresOnTheMonitorUnderTheCursor) {
  auto m = desktop::defaultMonitors();
  desktop::Monitor second;
  second.rcMonitor = {1920, 0, 3200, 1024};
  second.rcWork = {1920, 40, 3200, 1024};
  m.push_back(second);
  desktop::setMonitors(m);
  desktop::injectMouseMove(POINT{2500, 500});
  desktop::pumpPending();
  OpenWindow();
  RECT rc{};
  ::GetWindowRect(wnd_->GetHWND(), &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  EXPECT_EQ(rc.left, 1920 + (1280 - w) / 2);
  EXPECT_EQ(rc.top, 40 + (984 - h) / 2);
}

// ---- the share chooser's variant ----

// A kit window holding the chooser's list, passing clicks to it as the chooser does.
class ChooserHost : public DuiLib::WindowImplBase {
 public:
  qevDocumentContainer* list = new qevDocumentContainer(false);
  bool adopted = false;
  ~ChooserHost() override {
    if (!adopted) delete list;
  }

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"480,320\"><VerticalLayout><DocumentContainer height=\"300\"/></VerticalLayout></Window>";
  }
  LPCTSTR GetWindowClassName() const override { return L"ChooserHost"; }
  void OnFinalMessage(HWND) override {}
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    if (std::wstring(cls) != L"DocumentContainer" || adopted) return nullptr;
    adopted = true;
    return list;
  }
  void InitWindow() override { list->InitContainer(&m_pm); }
  void HandleNotify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType == L"click") list->OnItemClick(msg.pSender);
  }
};

TEST_F(DocumentListTest, ChooserSelectsTheFirstRowMovesOnClickAndNeverKeepsARemovedRow) {
  FileDocuments("[" + Doc("1", "one", "pdf", 10) + "," + Doc("2", "two", "pdf", 10) + "," +
                Doc("3", "three", "pdf", 10) + "]");
  ChooserHost host;
  host.Create(nullptr, L"chooser", WS_POPUP | WS_VISIBLE, 0);
  desktop::pumpPending();
  qevDocumentContainer& list = *host.list;
  ASSERT_EQ(list.RowCount(), 3);
  auto bk = [&](int i) { return RowControl(list.RowAt(i), L"top_container")->GetBkColor(); };
  EXPECT_EQ(list.SelectedRow(), list.RowAt(0));
  EXPECT_EQ(bk(0), 0xFFEEEFF4u);
  EXPECT_FALSE(RowControl(list.RowAt(0), L"doc_process_container")->IsVisible());

  InjectClick(RowControl(list.RowAt(2), L"btn_doc_size"));
  desktop::pumpPending();
  EXPECT_EQ(list.SelectedRow(), list.RowAt(2));
  EXPECT_EQ(bk(2), 0xFFEEEFF4u);
  EXPECT_EQ(bk(0), 0xFFFFFFFFu);

  // The selected row goes: the first remaining row takes the selection.
  list.DocDeleted("3");
  EXPECT_EQ(list.SelectedRow(), list.RowAt(0));
  EXPECT_EQ(bk(0), 0xFFEEEFF4u);
  list.DocDeleted("1");
  list.DocDeleted("2");
  EXPECT_EQ(list.SelectedRow(), nullptr);
  list.StartShareDoc();
  EXPECT_TRUE(log_.Has("not found selected item"));
  ::DestroyWindow(host.GetHWND());
}

TEST_F(DocumentListTest, ChooserPromptsGoToTheChoosersToast) {
  ChooserHost host;
  host.Create(nullptr, L"chooser", WS_POPUP | WS_VISIBLE, 0);
  desktop::pumpPending();
  auto js = Record("j", kDocTypeOnline);
  js->url = "javascript:alert(1)";
  host.list->AddDocument(js);
  host.list->FindRow("j")->OpenFileImpl();
  EXPECT_EQ(chooser_.toasts, std::vector<std::string>{"文档打开失败，5/3000"});
  ::DestroyWindow(host.GetHWND());
}

// ---- rows driven by real downloads ----

class DocumentRowDownloadTest : public DocumentListTest {
 protected:
  void SetUp() override {
    DocumentListTest::SetUp();
    fs::create_directories(downloads_);
    auto ci = CommonInfo::GetInstance();
    ci->SetBaseUrl(server_.Url(""));
    ci->SetLoginToken("");
    ci->SetProxyInfo(nullptr);
    setenv("QEV_FOLDER_DOWNLOADS", downloads_.c_str(), 1);
    setenv("QEV_WIN32_SHELL_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QEV_WIN32_SHELL_RECORD");
    unsetenv("QEV_FOLDER_DOWNLOADS");
    DocumentListTest::TearDown();
  }
  std::string Opened() {
    std::ifstream in(record_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::string Body() { return std::string(4096, 'd'); }
  fs::path downloads_ = dir_.path() / "Downloads";
  fs::path record_ = dir_.path() / "shell.log";
  LoopbackHttpServer server_{Body()};
};

TEST_F(DocumentRowDownloadTest, OpeningDownloadsShowsProgressThenOpensTheFile) {
  OpenWindow();
  FileDocuments("[" + Doc("d1", "report", "pdf", 4096, R"(,"downloadUrl":"/dl/d1")") + "]");
  Reload();
  auto* row = List().FindRow("d1");
  auto* progress = RowControl(row, L"download_progress");
  auto* open = RowControl(row, L"btn_doc_open");
  auto* refresh = RowControl(row, L"btn_doc_refresh");
  InjectClick(RowControl(row, L"btn_doc_name"));
  desktop::pumpPending();
  // State 0 while it downloads.
  ASSERT_TRUE(progress->IsVisible() || row->GetRecord()->state == kDocDownloaded);
  EXPECT_FALSE(refresh->IsVisible());
  ASSERT_TRUE(PumpUntil([&] { return row->GetRecord()->state == kDocDownloaded && !Opened().empty(); }));
  // State 2: the open button; the size text is the plain size again; the file went to its program.
  EXPECT_FALSE(progress->IsVisible());
  EXPECT_TRUE(open->IsVisible());
  EXPECT_EQ(RowControl(row, L"btn_doc_size")->GetText().GetData(), std::wstring(L"4.00KB"));
  EXPECT_NE(Opened().find(row->GetRecord()->path), std::string::npos);
  EXPECT_FALSE(row->OpenRequested());
}

TEST_F(DocumentRowDownloadTest, FailedDownloadOffersARetry) {
  OpenWindow();
  // The file's hash cannot match: the download fails.
  FileDocuments("[" + Doc("d1", "report", "pdf", 4096, R"(,"downloadUrl":"/dl/d1","sign":"00")") + "]");
  Reload();
  auto* row = List().FindRow("d1");
  InjectClick(RowControl(row, L"btn_doc_open"));
  desktop::pumpPending();
  auto* refresh = RowControl(row, L"btn_doc_refresh");
  ASSERT_TRUE(PumpUntil([&] { return refresh->IsVisible(); }));
  EXPECT_FALSE(RowControl(row, L"download_progress")->IsVisible());
  EXPECT_FALSE(RowControl(row, L"btn_doc_open")->IsVisible());
  EXPECT_EQ(RowControl(row, L"btn_doc_size")->GetText().GetData(), std::wstring(L"4.00KB"));
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(log_.Has("download document error:"));
}

// The program (here "true") never shows a window: the controller gives up and the row says so.
TEST_F(DocumentRowDownloadTest, ShareWaitsForTheDownloadThenHandsTheFileToTheController) {
  OpenWindow();
  FileDocuments("[" + Doc("d1", "report", "pdf", 4096, R"(,"downloadUrl":"/dl/d1")") + "]");
  Reload();
  frametest::MsgRecorder shared({197636});
  InjectClick(RowControl(List().FindRow("d1"), L"btn_doc_share"));
  ASSERT_TRUE(PumpUntil([&] { return log_.Has("share doc failed"); }));
  desktop::pumpPending();
  EXPECT_TRUE(log_.Has("not found opened program"));
  EXPECT_EQ(List().FindRow("d1")->GetRecord()->state, kDocDownloaded);
  EXPECT_NE(Opened().find(List().FindRow("d1")->GetRecord()->path), std::string::npos);
  EXPECT_EQ(Pm().FindControl(L"toast")->GetText().GetData(), std::wstring(L"文档共享失败"));
  EXPECT_EQ(shared.Count(197636), 0);
  EXPECT_FALSE(::FindWindowW(L"qevDocumentShareProgressWnd", nullptr));
  EXPECT_FALSE(List().FindRow("d1")->WaitsForShare());
  EXPECT_TRUE(::IsWindowEnabled(wnd_->GetHWND()));
  EXPECT_FALSE(Shown(L"mask_layer"));
  EXPECT_TRUE(chooser_.shared.empty());
}

TEST_F(DocumentRowDownloadTest, ClosingTheProgressWindowGivesUpTheShareNotTheDownload) {
  LoopbackHttpServer::Options slow;
  slow.chunk = 256;
  slow.chunkDelayMs = 50;
  server_.SetOptions(slow);
  OpenWindow();
  FileDocuments("[" + Doc("d1", "report", "pdf", 4096, R"(,"downloadUrl":"/dl/d1")") + "]");
  Reload();
  frametest::MsgRecorder shared({197636});
  bool maskedMeanwhile = false;
  WhenDialog(L"qevDocumentShareProgressWnd", [&](HWND h) {
    maskedMeanwhile = Shown(L"mask_layer") && !::IsWindowEnabled(wnd_->GetHWND());
    InjectClick(FindIn(h, L"btn_close"));
  });
  InjectClick(RowControl(List().FindRow("d1"), L"btn_doc_share"));
  ASSERT_TRUE(PumpUntil([&] { return !::FindWindowW(L"qevDocumentShareProgressWnd", nullptr) &&
                                     !List().FindRow("d1")->WaitsForShare(); }));
  auto record = List().FindRow("d1")->GetRecord();
  ASSERT_TRUE(PumpUntil([&] { return record->state == kDocDownloaded; }));
  EXPECT_TRUE(maskedMeanwhile);
  EXPECT_EQ(shared.Count(197636), 0);
  EXPECT_TRUE(fs::exists(record->path));
  EXPECT_TRUE(::IsWindowEnabled(wnd_->GetHWND()));
}

// The list reloads while a share waits for a row's download: the row goes, and its progress
// window closes without a share instead of waiting for an end nobody will report to it.
TEST_F(DocumentRowDownloadTest, ReloadDuringAWaitingShareClosesItsProgressWindow) {
  LoopbackHttpServer::Options slow;
  slow.chunk = 256;
  slow.chunkDelayMs = 50;
  server_.SetOptions(slow);
  OpenWindow();
  FileDocuments("[" + Doc("d1", "report", "pdf", 4096, R"(,"downloadUrl":"/dl/d1")") + "]");
  Reload();
  frametest::MsgRecorder shared({197636});
  bool reloaded = false;
  WhenDialog(L"qevDocumentShareProgressWnd", [&](HWND) {
    qevUIMsgCenter::GetInstance().SendMsg(197637, nullptr, 0, true, 0);
    reloaded = true;
  });
  InjectClick(RowControl(List().FindRow("d1"), L"btn_doc_share"));
  ASSERT_TRUE(PumpUntil([&] { return reloaded && !::FindWindowW(L"qevDocumentShareProgressWnd", nullptr); }));
  desktop::pumpPending();
  EXPECT_EQ(shared.Count(197636), 0);
  EXPECT_EQ(List().RowCount(), 1);
  EXPECT_TRUE(::IsWindowEnabled(wnd_->GetHWND()));
  EXPECT_FALSE(Shown(L"mask_layer"));
}

TEST(DocumentShareProgressWnd, ShowsThePercentage) {
  qev::win32::desktop::reset();
  setenv("QEV_MODULE_DIR", QEV_SKIN_DIR, 1);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString(std::filesystem::path(QEV_SKIN_DIR).wstring().c_str()));
  qevDocumentShareProgressWnd w;
  w.Create(nullptr, L"qevDocumentShareProgressWnd", WS_POPUP, 0);
  for (int p : {0, 35, 100}) {
    w.SetProgress(p);
    auto* bar = static_cast<DuiLib::CProgressUI*>(FindIn(w.GetHWND(), L"download_progress"));
    EXPECT_EQ(bar->GetValue(), p);
    EXPECT_EQ(bar->GetText().GetData(), std::to_wstring(p) + L"%");
  }
  ::DestroyWindow(w.GetHWND());
}

TEST(DocumentConfirmWnd, KindsAndResults) {
  qev::win32::desktop::reset();
  setenv("QEV_MODULE_DIR", QEV_SKIN_DIR, 1);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString(std::filesystem::path(QEV_SKIN_DIR).wstring().c_str()));
  UiTaskDispatcher::Instance().Init();
  struct Case {
    int kind;
    const wchar_t* prompt;
    const wchar_t* ok;
    const wchar_t* click;
    UINT result;
  } cases[] = {{0, L"是否删除选中的文档？", L"删除", L"btn_ok", 1},
               {1, L"共享选中文档？", L"确定", L"btn_cancel", 0},
               {2, L"使用浏览器打开在线文档？", L"打开", L"btn_ok", 1},
               {2, L"使用浏览器打开在线文档？", L"打开", L"btn_cancel", 0}};
  frametest::FakeMainWindow main;  // 800 x 600 at (100, 100)
  HWND over = main.hwnd;
  for (const auto& c : cases) {
    qevDocumentConfirmWnd confirm(over, c.kind);
    confirm.Create(nullptr, L"qevDocumentOpenConfirmWnd", WS_POPUP, 0);
    std::vector<std::wstring> texts;
    RECT rc{};
    WhenDialog(L"qevDocumentConfirmWnd", [&](HWND h) {
      ::GetWindowRect(h, &rc);
      for (const wchar_t* n : {L"prompt_text", L"btn_ok", L"btn_cancel"}) texts.push_back(TextOf(h, n));
      InjectClick(FindIn(h, c.click));
    });
    EXPECT_EQ(confirm.ShowModal(), c.result);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], c.prompt);
    EXPECT_EQ(texts[1], c.ok);
    EXPECT_EQ(texts[2], L"取消");
    // Centred over the window it was given.
    EXPECT_EQ(rc.left, 100 + (800 - (rc.right - rc.left)) / 2);
    EXPECT_EQ(rc.top, 100 + (600 - (rc.bottom - rc.top)) / 2);
  }
  DialogWatcher::Get().Reset();
  UiTaskDispatcher::Instance().ClearPending();
}

}  // namespace

