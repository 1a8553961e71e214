// The meeting's documents window (the list, a close button that only hides, a mask, a waiting
// prompt and a toast) and the three small modal dialogs of the list: a yes/no confirmation, a
// one-button prompt and the download progress shown while a share waits for its document.
// The main window makes the documents window through the creator RegisterDocumentViews installs.
//
// Threading: UI thread only. Dialogs run the kit's modal loop; their result is the close code.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qevdocuments/document_info.h"
#include "qevdocuments/document_list.h"
#include "qevframe/view_frame.h"
#include "qevmain/main_children.h"

class IQevMainWindow;

class qevDocumentWnd : public qevBaseViewFrame, public qev::mainui::qevDocumentWndApi {
 public:
  static constexpr UINT_PTR kToastTimer = 10001;

  qevDocumentWnd();
  ~qevDocumentWnd() override;

  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }

  void AddDocument(const qevDocumentInfoPtr& record);
  void ShowToast(const std::wstring& text, int ms);
  // Asks the engine to remove the document; masked with the waiting prompt until its result.
  void DeleteDocument(const qevDocumentInfoPtr& record);
  void OnDeleteResult(bool success, const std::string& id);
  void SetInteractive(bool on);

  qevDocumentContainer* GetList() { return m_list; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevDocumentWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/document_wnd.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  // Owned by the window's control tree once built; deleted here when the layout never took it.
  qevDocumentContainer* m_list;
  bool m_listAdopted = false;
  DuiLib::CControlUI* m_docContainer = nullptr;
  DuiLib::CControlUI* m_close = nullptr;
  DuiLib::CControlUI* m_mask = nullptr;
  DuiLib::CControlUI* m_prompt = nullptr;
  DuiLib::CLabelUI* m_toast = nullptr;
  // Receives 197637 (the document list changed): the list reloads.
  class ListMsgs : public qevUICallBack {
   public:
    explicit ListMsgs(qevDocumentWnd* owner) : owner_(owner) {}
    void OnMsg(int id, void* payload, intptr_t value) override;

   private:
    qevDocumentWnd* owner_;
  } m_listMsgs;
};

// Kinds: 0 delete, 1 share, 2 open an online document in the browser.
class qevDocumentConfirmWnd : public qevBaseViewFrame {
 public:
  qevDocumentConfirmWnd(HWND centerOver, int kind);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevDocumentConfirmWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/document_confirm_wnd.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  HWND m_centerOver;
  int m_kind;
};

class qevDocumentPromptWnd : public qevBaseViewFrame {
 public:
  qevDocumentPromptWnd(HWND centerOver, std::wstring text);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevDocumentPromptWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/document_prompt_wnd.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  HWND m_centerOver;
  std::wstring m_text;
};

class qevDocumentShareProgressWnd : public qevBaseViewFrame {
 public:
  qevDocumentShareProgressWnd() = default;
  void SetProgress(int percent);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevDocumentShareProgressWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/document_share_progress.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  DuiLib::CProgressUI* m_progress = nullptr;
};

namespace qev::documents {

// How the list reaches the main window's documents window and share chooser once 132097 has
// answered: through qevMeetingMainWidget unless replaced (test beds answer 132097 with a window of
// their own).
struct MainWindowAccess {
  std::function<qevDocumentWnd*(IQevMainWindow*)> documentWnd;
  std::function<qev::mainui::qevShareSelectWidgetApi*(IQevMainWindow*)> chooser;
  // The removal request (unset: the service hub's DeleteDocument).
  std::function<void(const std::string& id)> removeDocument;
};
void SetMainWindowAccess(MainWindowAccess access);
void RemoveDocumentsRequest(const std::string& id);
// 132097 first; null without an answer.
qevDocumentWnd* AskDocumentWnd();
qev::mainui::qevShareSelectWidgetApi* AskShareChooser();
// Centres `hwnd` over `over` (left + (width - own width) / 2, likewise top), keeping its size.
void CenterOver(HWND hwnd, const RECT& over);
// The creator's flag: the meeting record's creator is the local user.
bool IsMeetingCreator();

}  // namespace qev::documents
