#include "qevdocuments/document_views.h"

#include <memory>

#include "qevdocuments/document_downloader.h"
#include "qevdocuments/document_h5_helper.h"
#include "qevdocuments/document_info.h"
#include "qevdocuments/document_wnd.h"
#include "qevmain/main_children.h"
#include "qevsdk/sdk_seams.h"

namespace {

// The store opens its database on first use, so a run without documents leaves no database behind;
// the calls that only clear do nothing before that.
class DocumentSeam final : public IQevDocumentSeam {
 public:
  void StopAllDownloads() override {
    if (started_) qevDocumentDownloaderMgr::Instance().StopAllDownloads();
  }
  void ClearMeetingDocuments() override {
    if (started_) qevDocumentInfoMgr::Instance().ClearCache();
  }
  void CloseDatabase() override {
    if (started_) qevDocumentInfoMgr::Instance().CloseDatabase();
  }
  void OpenFile(const std::string& json) override { Helper().OpenFile(json); }
  void NotifyOpenDocList(const std::string& json) override { Helper().NotifyOpenDocList(json); }
  void DeleteDocumentInfo(const std::string& docCode) override { Store().DeleteDocumentInfo(docCode); }
  void UploadFileHadSaved(const std::string& localPath, const std::string& json) override {
    Helper().UploadFileHadSaved(localPath, json);
  }
  std::shared_ptr<void> AddDocumentInfo(const std::string& json) override { return Store().AddDocumentInfo(json); }
  void ResetDocumentList(const std::string& json) override { Store().UpdateDocumentList(json); }
  void AddDocumentToWindow(qev::mainui::qevMainChild* window, const std::shared_ptr<void>& record) override {
    if (auto* w = dynamic_cast<qevDocumentWnd*>(window))
      w->AddDocument(std::static_pointer_cast<qevDocumentInfo>(record));
  }
  void RemoveDocumentFromWindow(qev::mainui::qevMainChild* window, bool success, const std::string& docCode) override {
    if (auto* w = dynamic_cast<qevDocumentWnd*>(window)) w->OnDeleteResult(success, docCode);
  }

 private:
  qevDocumentInfoMgr& Store() {
    started_ = true;
    return qevDocumentInfoMgr::Instance();
  }
  // Made after the store and the download manager, so it goes before them at exit.
  qevDocumentH5Helper& Helper() {
    static qevDocumentH5Helper helper(Store(), qevDocumentDownloaderMgr::Instance(),
                                      [] { return qev::sdk::GetDocumentReports(); });
    return helper;
  }
  bool started_ = false;
};

}  // namespace

void RegisterDocumentViews() {
  static DocumentSeam seam;
  qev::sdk::SetDocumentSeam(&seam);
  using namespace qev::mainui;
  SetChildCreator(ChildKind::kDocumentWnd, [](const ChildContext&) -> qevMainChild* { return new qevDocumentWnd(); });
}
