#include "qevshare/share_views.h"

#include <qevdocuments/document_info.h>
#include <qevmain/main_children.h>
#include <qevsdk/sdk_seams.h>

#include "qevshare/share_select_widget.h"
#include "qevshare/share_viewer_toolbar.h"
#include "qevshare/share_ui_toolbar.h"
#include "qevshare/wps_share_logic_thread.h"

namespace {

// The API's document seam with the chooser's part added: everything else goes to the seam the
// document subsystem registered before.
class ChooserDocumentSeam final : public IQevDocumentSeam {
 public:
  explicit ChooserDocumentSeam(IQevDocumentSeam* inner) : inner_(inner) {}
  void StopAllDownloads() override {
    if (inner_) inner_->StopAllDownloads();
  }
  void ClearMeetingDocuments() override {
    if (inner_) inner_->ClearMeetingDocuments();
  }
  void CloseDatabase() override {
    if (inner_) inner_->CloseDatabase();
  }
  void OpenFile(const std::string& j) override {
    if (inner_) inner_->OpenFile(j);
  }
  void NotifyOpenDocList(const std::string& j) override {
    if (inner_) inner_->NotifyOpenDocList(j);
  }
  void DeleteDocumentInfo(const std::string& code) override {
    if (inner_) inner_->DeleteDocumentInfo(code);
  }
  void UploadFileHadSaved(const std::string& path, const std::string& j) override {
    if (inner_) inner_->UploadFileHadSaved(path, j);
  }
  std::shared_ptr<void> AddDocumentInfo(const std::string& j) override {
    return inner_ ? inner_->AddDocumentInfo(j) : nullptr;
  }
  void ResetDocumentList(const std::string& j) override {
    if (inner_) inner_->ResetDocumentList(j);
  }
  void AddDocumentToWindow(qev::mainui::qevMainChild* w, const std::shared_ptr<void>& record) override {
    if (inner_) inner_->AddDocumentToWindow(w, record);
  }
  void RemoveDocumentFromWindow(qev::mainui::qevMainChild* w, bool success, const std::string& code) override {
    if (inner_) inner_->RemoveDocumentFromWindow(w, success, code);
  }
  void AddDocumentToChooser(qev::mainui::qevMainChild* chooser, const std::shared_ptr<void>& record) override {
    if (auto* c = dynamic_cast<qevShareSelectWidget*>(chooser))
      c->AddDocument(std::static_pointer_cast<qevDocumentInfo>(record));
  }
  void RemoveDocumentFromChooser(qev::mainui::qevMainChild* chooser, const std::string& code) override {
    if (auto* c = dynamic_cast<qevShareSelectWidget*>(chooser)) c->OnDocumentDeleted(code);
  }
  IQevDocumentSeam* inner_;
};

}  // namespace

void RegisterShareViews() {
  IQevDocumentSeam* current = qev::sdk::GetDocumentSeam();
  static ChooserDocumentSeam seam(nullptr);
  if (current != &seam) seam.inner_ = current;
  qev::sdk::SetDocumentSeam(&seam);
  using namespace qev::mainui;
  SetChildCreator(ChildKind::kShareSelectWidget,
                  [](const ChildContext&) -> qevMainChild* { return new qevShareSelectWidget(); });
  RegisterPresentationWatcher();
  // The viewer's bar of the meeting window and of the second screen.
  RegisterShareViewerToolBar();
  // The sharer's toolbar is made by the main toolbar; its clock hook stays as it is.
  auto hooks = qev::toolbar::GetToolbarHooks();
  hooks.createShareToolbar = [](qevToolbarHost* owner, const ShareSourceInfo* source,
                                int memberCount) -> qevShareUIToolbarApi* {
    return CreateShareUIToolbar(owner, source, memberCount);
  };
  // The document button counts the meeting's documents as the document store holds them.
  hooks.documentCount = [] { return qevDocumentInfoMgr::Instance().GetDocCount(); };
  qev::toolbar::SetToolbarHooks(std::move(hooks));
}
