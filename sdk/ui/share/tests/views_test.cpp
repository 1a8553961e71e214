// The chooser as the SDK reaches it: the main window's creator and the API's document seam, which
// keeps passing everything else to the document subsystem's seam; the documents tab.
#include <qevdocuments/document_info.h>
#include <qevdocuments/document_list.h>
#include <qevsdk/sdk_seams.h>

#include "qevshare/share_views.h"
#include "share_testbed.h"

namespace sharetest {
namespace {

class InnerSeam : public IQevDocumentSeam {
 public:
  void StopAllDownloads() override { calls.push_back("stop downloads"); }
  void ClearMeetingDocuments() override { calls.push_back("clear"); }
  void CloseDatabase() override { calls.push_back("close"); }
  void DeleteDocumentInfo(const std::string& code) override { calls.push_back("delete " + code); }
  void AddDocumentToChooser(qev::mainui::qevMainChild*, const std::shared_ptr<void>&) override {
    calls.push_back("inner chooser");
  }
  std::vector<std::string> calls;
};

class SeamTest : public ShareTest {
 protected:
  void TearDown() override {
    if (made_) DestroyAndDeleteWindow(made_);
    qev::sdk::SetDocumentSeam(nullptr);
    qev::mainui::ClearChildCreators();
    ShareTest::TearDown();
  }
  qevShareSelectWidget* made_ = nullptr;
};

TEST_F(SeamTest, TheChooserTakesAddedAndDeletedDocumentsAndTheRestGoesOn) {
  InnerSeam inner;
  qev::sdk::SetDocumentSeam(&inner);
  RegisterShareViews();
  RegisterShareViews();  // a second registration keeps the document subsystem's seam behind it
  IQevDocumentSeam* seam = qev::sdk::GetDocumentSeam();
  ASSERT_NE(seam, &inner);
  seam->StopAllDownloads();
  seam->DeleteDocumentInfo("d9");
  EXPECT_EQ(inner.calls, (std::vector<std::string>{"stop downloads", "delete d9"}));

  auto* child = qev::mainui::CreateChild(qev::mainui::ChildKind::kShareSelectWidget, {});
  chooser_ = made_ = dynamic_cast<qevShareSelectWidget*>(child);
  ASSERT_NE(chooser_, nullptr);
  chooser_->CreateNative(nullptr, L"T20051", WS_POPUP, WS_EX_TOOLWINDOW);
  chooser_->ShowWindows();
  Pump();

  auto doc = std::make_shared<qevDocumentInfo>();
  doc->id = "d1";
  doc->name = "Plan";
  doc->extname = "pdf";
  seam->AddDocumentToChooser(chooser_, doc);
  ASSERT_NE(chooser_->DocContainer(), nullptr);
  EXPECT_NE(chooser_->DocContainer()->FindRow("d1"), nullptr);
  EXPECT_EQ(std::count(inner.calls.begin(), inner.calls.end(), "inner chooser"), 0);

  // The local user did not create the meeting.
  auto ci = CommonInfo::GetInstance();
  JoinUserInfo me = ci->GetJoinUserInfo();
  me.nid = "1001";
  ci->SetJoinUserInfo(me);
  ci->ModifyMeetingInfo([](JoinMeetingInfo& m) { m.creator = "2002"; });
  seam->RemoveDocumentFromChooser(chooser_, "d1");
  EXPECT_EQ(chooser_->DocContainer()->FindRow("d1"), nullptr);
  EXPECT_TRUE(Shown(L"toast"));
  EXPECT_EQ(Text(L"toast"), L"创会者已删除文档");
  ci->ModifyMeetingInfo([](JoinMeetingInfo& m) { m.creator = "1001"; });
  chooser_->OnDocumentDeleted("none");
  EXPECT_EQ(Text(L"toast"), L"文档删除成功");
  ci->ModifyMeetingInfo([](JoinMeetingInfo& m) { m.creator.clear(); });
}

TEST_F(SeamTest, TheDocumentsTabDisablesTheStartWithoutDocuments) {
  Join();
  ASSERT_NE(OpenChooser(), nullptr);
  auto* start = C(L"btn_start_share");
  Click(L"btn_share_doc");
  EXPECT_TRUE(Shown(L"share_doc_container"));
  EXPECT_FALSE(Shown(L"share_app_container"));
  EXPECT_FALSE(start->IsEnabled());
  EXPECT_EQ(start->GetBkColor(), 0xFFCCE4FFu);
  Click(L"btn_share_app");
  EXPECT_TRUE(Shown(L"share_app_container"));
  EXPECT_TRUE(start->IsEnabled());
  EXPECT_EQ(start->GetBkColor(), 0xFF0078FFu);
}

}  // namespace
}  // namespace sharetest
