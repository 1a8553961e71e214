// The list of the meeting's documents, one row per document, in two variants: the documents
// window's (type icon, name, size, open / share / delete / retry buttons, download progress,
// tooltips) and the share chooser's (icon, name and size; a click selects, the chooser shares the
// selected row). Rows read their records from the document store, download through the download
// manager, open documents with their default program and hand them to the share controller.
//
// Threading: UI thread only. The confirmation and share-progress windows run nested message
// loops; a row removed meanwhile is never touched when its window returns.
#pragma once

#include <UIlib.h>

#include <memory>
#include <string>

#include "qevdocuments/document_downloader.h"
#include "qevdocuments/document_info.h"

class qevDocumentContainer;
class qevDocumentShareProgressWnd;
class qevDocumentWnd;

class qevDocumentContainerItem : public DuiLib::CHorizontalLayoutUI, public DocumentDownloadCallback {
 public:
  qevDocumentContainerItem(bool forDocumentWnd, qevDocumentContainer* list, qevDocumentInfoPtr record);
  // Leaves every download it listens to.
  ~qevDocumentContainerItem() override;

  void InitItem(DuiLib::CContainerUI* itemContainer, DuiLib::CPaintManagerUI* pm);
  const qevDocumentInfoPtr& GetRecord() const { return m_record; }

  void OpenDocument();
  void OpenFileImpl();
  void StartShare();
  void StartShareImpl();
  void CancelDownload();
  void SetSelected(bool on);
  // 0 downloading, 1 failed, 2 finished (documents-window variant).
  void SetRowState(int state);
  void ShowPrompt(const std::wstring& text);

  std::string GetCurrentDocExtName();
  // The file name of the extension's default program ("http": the browser); empty for none.
  static std::string GetDefaultExecuteName(const std::string& ext);

  void OnProgress(const std::string& id, int percent) override;
  void OnStateChanged(const std::string& id, int endState) override;
  void OnError(const std::string& id, int errorCode) override;
  bool OnButtonEvent(void* param);

  // "-" for an online document; else MB, KB (two decimals) or bytes.
  static std::wstring FormatSize(const qevDocumentInfo& info);
  // Shows the name whole when it fits the maximum width, else the longest prefix found by the
  // step search with "..." appended.
  void SetDocName(const std::wstring& name);

  // Test view.
  const std::wstring& SizeText() const { return m_sizeText; }
  bool OpenRequested() const { return m_openRequested; }
  bool WaitsForShare() const { return m_shareProgress != nullptr; }
  int MaxNameWidth() const { return m_maxNameWidth; }
  int AvailableNameWidth() const { return m_availNameWidth; }

 private:
  int MeasureName(const std::wstring& text);
  DuiLib::CControlUI* Find(const wchar_t* name);
  HWND ListWindow() const;

  const bool m_forDocumentWnd;
  qevDocumentContainer* const m_list;
  qevDocumentInfoPtr m_record;
  std::shared_ptr<qevDocumentShareProgressWnd> m_shareProgress;
  std::wstring m_sizeText;
  bool m_openRequested = false;
  bool m_creator = false;
  int m_maxNameWidth = 0;
  int m_availNameWidth = 0;
  DuiLib::CPaintManagerUI* m_pm = nullptr;
  DuiLib::CControlUI* m_top = nullptr;
  DuiLib::CControlUI* m_typeImage = nullptr;
  DuiLib::CControlUI* m_size = nullptr;
  DuiLib::CLabelUI* m_name = nullptr;
  DuiLib::CControlUI* m_nameSpace = nullptr;
  DuiLib::CControlUI* m_open = nullptr;
  DuiLib::CControlUI* m_share = nullptr;
  DuiLib::CControlUI* m_delete = nullptr;
  DuiLib::CControlUI* m_refresh = nullptr;
  DuiLib::CProgressUI* m_progress = nullptr;
  // Expires with the row: checked after every nested message loop.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class qevDocumentContainer : public DuiLib::CVerticalLayoutUI {
 public:
  explicit qevDocumentContainer(bool forDocumentWnd);
  ~qevDocumentContainer() override;

  void InitContainer(DuiLib::CPaintManagerUI* pm);
  void LoadDocuments();
  // A record whose id already has a row adds none.
  void AddDocument(const qevDocumentInfoPtr& record);
  void DocDeleted(const std::string& id);
  void StartShareDoc();
  void OnItemClick(DuiLib::CControlUI* clicked);
  void ShowTooltip(DuiLib::CControlUI* button);
  void HideTooltip(DuiLib::CControlUI* button);
  void SetEmptyState(bool empty);
  void UpdateListHeight();

  bool IsForDocumentWnd() const { return m_forDocumentWnd; }
  DuiLib::CPaintManagerUI* GetListManager() const { return m_pm; }
  // Test view.
  int RowCount() const;
  qevDocumentContainerItem* RowAt(int index) const;
  qevDocumentContainerItem* FindRow(const std::string& id) const;
  qevDocumentContainerItem* SelectedRow() const { return m_selected; }

 private:
  void RemoveAllRows();
  void DeleteFlow(qevDocumentContainerItem* row);
  qevDocumentContainerItem* AppendRow(const qevDocumentInfoPtr& record);

  const bool m_forDocumentWnd;
  DuiLib::CPaintManagerUI* m_pm = nullptr;
  DuiLib::CContainerUI* m_items = nullptr;
  DuiLib::CControlUI* m_header = nullptr;
  DuiLib::CControlUI* m_tooltip = nullptr;
  DuiLib::CLabelUI* m_tooltipText = nullptr;
  DuiLib::CControlUI* m_noDoc = nullptr;
  qevDocumentContainerItem* m_selected = nullptr;
};
