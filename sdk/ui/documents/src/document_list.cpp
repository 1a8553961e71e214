#include "qevdocuments/document_list.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "qevsdk/ui_helpers.h"
#include "qevdocuments/document_h5_helper.h"
#include "qevdocuments/document_share.h"
#include "qevdocuments/document_wnd.h"
#include "qevsdk/common_info.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_msg_center.h"
#include "win32/text.h"

using qev::documents::AskDocumentWnd;
using qev::documents::AskShareChooser;

namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::wstring W(const std::string& utf8) { return qev::text::toWide(utf8); }


HWND MainWindowHwnd() {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  return main ? main->GetMainHwnd() : nullptr;
}

void SetInteractive(qevDocumentWnd* wnd, bool on) {
  if (wnd) wnd->SetInteractive(on);
}

}  // namespace

// ---- row ----

qevDocumentContainerItem::qevDocumentContainerItem(bool forDocumentWnd, qevDocumentContainer* list,
                                                   qevDocumentInfoPtr record)
    : m_forDocumentWnd(forDocumentWnd), m_list(list), m_record(std::move(record)),
      m_creator(qev::documents::IsMeetingCreator()) {}

qevDocumentContainerItem::~qevDocumentContainerItem() {
  qevDocumentDownloaderMgr::Instance().RemoveCallbackEverywhere(this);
  // A share still waiting for this row's download would never hear its end: it is given up.
  if (m_shareProgress && ::IsWindow(m_shareProgress->GetHWND()))
    ::PostMessageW(m_shareProgress->GetHWND(), WM_CLOSE, 0, 0);
}

DuiLib::CControlUI* qevDocumentContainerItem::Find(const wchar_t* name) {
  return m_pm ? m_pm->FindSubControlByName(this, name) : nullptr;
}

HWND qevDocumentContainerItem::ListWindow() const { return m_pm ? m_pm->GetPaintWindow() : nullptr; }

void qevDocumentContainerItem::InitItem(DuiLib::CContainerUI*, DuiLib::CPaintManagerUI* pm) {
  m_pm = pm;
  DuiLib::CDialogBuilder builder;
  builder.Create(m_forDocumentWnd ? L"./skin/layout/document_container_item.xml"
                                  : L"./skin/layout/document_container_item_for_sharewnd.xml",
                 nullptr, nullptr, pm, this);
  m_top = Find(L"top_container");
  m_typeImage = Find(L"btn_doc_type_image");
  m_size = Find(L"btn_doc_size");
  m_name = static_cast<DuiLib::CLabelUI*>(Find(L"btn_doc_name"));
  m_nameSpace = Find(L"lbl_doc_name_space");
  if (m_name) {
    m_maxNameWidth = m_name->GetFixedWidth();
    m_availNameWidth = m_maxNameWidth - MeasureName(L"...");
  }
  const auto tag = reinterpret_cast<UINT_PTR>(this);
  if (m_forDocumentWnd) {
    if (m_name) m_name->SetTag(tag);
    auto attach = [&](DuiLib::CControlUI* c) {
      if (!c) return;
      c->SetTag(tag);
      c->OnEvent += [this](void* p) { return OnButtonEvent(p); };
    };
    m_open = Find(L"btn_doc_open");
    m_share = Find(L"btn_doc_share");
    m_delete = Find(L"btn_doc_delete");
    m_refresh = Find(L"btn_doc_refresh");
    attach(m_open);
    attach(m_share);
    attach(m_refresh);
    if (m_delete) {
      if (m_creator) attach(m_delete);
      else m_delete->SetVisible(false);
    }
    if (auto* p = Find(L"download_progress")) m_progress = static_cast<DuiLib::CProgressUI*>(p->GetInterface(L"Progress"));
  } else {
    for (auto* c : {m_typeImage, m_size, static_cast<DuiLib::CControlUI*>(m_name)})
      if (c) c->SetTag(tag);
    if (auto* p = Find(L"doc_process_container")) p->SetVisible(false);
  }
  if (!m_record) return;
  m_sizeText = FormatSize(*m_record);
  if (m_size) m_size->SetText(m_sizeText.c_str());
  static const wchar_t* const kIcons[] = {L"label_doc_ppt.png", L"label_doc_word.png", L"label_doc_excel.png",
                                          L"label_doc_pdf.png", L"label_doc_link.png"};
  if (m_typeImage && m_record->type >= 0 && m_record->type <= 4) {
    wchar_t image[160];
    std::swprintf(image, 160, L"autopng='true' file='skin/images/%ls' restype='0' dest='24,8,48,32'",
                  kIcons[m_record->type]);
    m_typeImage->SetBkImage(image);
  }
  // Texts are UTF-8 in memory; the kit shows wide text.
  const std::string display = m_record->type == kDocTypeOnline ? m_record->name + " " + m_record->url
                                                               : m_record->name + "." + m_record->extname;
  SetDocName(W(display));
  if (m_record->state == kDocDownloading) {
    if (m_forDocumentWnd) SetRowState(0);
    qevDocumentDownloaderMgr::Instance().StartDownload(m_record, this);
  }
}

std::wstring qevDocumentContainerItem::FormatSize(const qevDocumentInfo& info) {
  if (info.type == kDocTypeOnline) return L"-";
  const double mb = double(info.size) / 1048576.0;
  const double kb = double(info.size) / 1024.0;
  wchar_t out[64];
  if (int64_t(mb * 100) >= 100) std::swprintf(out, 64, L"%.2fMB", mb);
  else if (int64_t(kb * 100) >= 100) std::swprintf(out, 64, L"%.2fKB", kb);
  else std::swprintf(out, 64, L"%lldB", static_cast<long long>(info.size));
  return out;
}

int qevDocumentContainerItem::MeasureName(const std::wstring& text) {
  if (!m_name) return 0;
  m_name->SetText(text.c_str());
  AdjustLabelWidthToText(m_name);
  return m_name->GetFixedWidth();
}

void qevDocumentContainerItem::SetDocName(const std::wstring& name) {
  if (!m_name) return;
  const int whole = MeasureName(name);
  if (whole <= m_maxNameWidth) {
    if (m_nameSpace) m_nameSpace->SetFixedWidth(m_maxNameWidth - whole);
    else m_name->SetFixedWidth(m_maxNameWidth);
    return;
  }
  const int n = int(name.size());
  int step = 8;
  int length = n / 2 + 8;
  std::wstring prefix = name.substr(0, size_t(length));
  while (length <= n) {
    const int c = MeasureName(prefix);
    if (c + 5 < m_availNameWidth) {
      if (step == 1) break;
      length += step;
      if (length >= n) length = n;
    } else if (c <= m_availNameWidth) {
      break;
    } else {
      if (step > 1) step /= 2;
      length -= step;
    }
    prefix = name.substr(0, size_t(std::max(length, 0)));
  }
  m_name->SetText((prefix + L"...").c_str());
  m_name->SetFixedWidth(m_maxNameWidth);
  if (m_nameSpace) m_nameSpace->SetVisible(false);
}

void qevDocumentContainerItem::SetSelected(bool on) {
  if (m_top) m_top->SetBkColor(on ? 0xFFEEEFF4 : 0xFFFFFFFF);
}

void qevDocumentContainerItem::SetRowState(int state) {
  if (m_progress) m_progress->SetVisible(state == 0);
  if (m_open) m_open->SetVisible(state == 2);
  if (m_refresh) m_refresh->SetVisible(state == 1);
}

void qevDocumentContainerItem::ShowPrompt(const std::wstring& text) {
  if (!qev::frame::AskMainWindow()) return;
  if (m_forDocumentWnd) {
    if (auto* wnd = AskDocumentWnd()) wnd->ShowToast(text, 3000);
  } else if (auto* chooser = AskShareChooser()) {
    chooser->ShowToast(qev::text::toUtf8(text), 3000);
  }
}

void qevDocumentContainerItem::CancelDownload() {
  if (m_record) qevDocumentDownloaderMgr::Instance().StopDownload(m_record, this);
}

void qevDocumentContainerItem::OpenDocument() {
  m_openRequested = true;
  if (!m_record) return;
  if (m_record->type == kDocTypeOnline) {
    OpenFileImpl();
    return;
  }
  if (FileExists(m_record->path)) {
    auto record = m_record;
    OpenFileImpl();
    if (record->state != kDocDownloaded)
      qevDocumentInfoMgr::Instance().UpdateDocumentInfo(record->id, kDocDownloaded, record->path);
    return;
  }
  if (m_forDocumentWnd) SetRowState(0);
  qevDocumentDownloaderMgr::Instance().StartDownload(m_record, this);
}

void qevDocumentContainerItem::OpenFileImpl() {
  m_openRequested = false;
  if (!m_record) return;
  const bool online = m_record->type == kDocTypeOnline;
  const std::string target = online ? m_record->url : m_record->path;
  if (target.empty()) return;
  // Only documents reach their default program: a script or program named as a document is
  // refused before anything is looked up.
  if (online ? !IsOpenableDocumentAddress(target) : !IsOpenableDocumentFile(target)) {
    LOGW << "open file failed:" << ERROR_ACCESS_DENIED << " refused " << target;
    ShowPrompt(L"文档打开失败，" + std::to_wstring(ERROR_ACCESS_DENIED));
    return;
  }
  if (GetDefaultExecuteName(GetCurrentDocExtName()).empty()) {
    LOGW << "not found default process";
    ShowPrompt(L"没有找到合适的软件打开文档");
    return;
  }
  int error = 0;
  if (!OpenDocumentWithDefaultProgram(target, online, &error)) {
    LOGW << "open file failed:" << error;
    ShowPrompt(L"文档打开失败，" + std::to_wstring(error));
  }
}

std::string qevDocumentContainerItem::GetCurrentDocExtName() {
  if (!m_record) return {};
  if (m_record->type == kDocTypeOnline) {
    if (!m_record->url.empty()) return "http";
    LOGW << "share error:" << m_record->url;
    return {};
  }
  if (!FileExists(m_record->path)) {
    LOGW << "share error:" << m_record->path << "," << ::GetLastError();
    return {};
  }
  return "." + m_record->extname;
}

void qevDocumentContainerItem::StartShare() {
  m_openRequested = false;
  if (!m_record) return;
  std::weak_ptr<int> alive = m_alive;
  const bool ready = m_record->type == kDocTypeOnline || FileExists(m_record->path);
  if (ready) {
    qevDocumentConfirmWnd confirm(MainWindowHwnd(), 1);
    confirm.Create(ListWindow(), L"qevDocumentShareConfirmWnd", WS_POPUP, 0);
    SetInteractive(AskDocumentWnd(), false);
    const UINT result = confirm.ShowModal();
    // The documents window is asked again: the loop may have outlived the one asked before.
    if (alive.expired()) {
      SetInteractive(AskDocumentWnd(), true);
      return;
    }
    if (result == 1) StartShareImpl();
    if (alive.expired()) return;
    SetInteractive(AskDocumentWnd(), true);
    return;
  }
  SetInteractive(AskDocumentWnd(), false);
  auto progress = std::make_shared<qevDocumentShareProgressWnd>();
  m_shareProgress = progress;
  progress->Create(ListWindow(), L"qevDocumentShareProgressWnd", WS_POPUP, 0);
  qevDocumentDownloaderMgr::Instance().StartDownload(m_record, this);
  // A download that ends inside StartDownload has already posted the close the loop reads.
  const UINT result = progress->ShowModal();
  if (alive.expired()) {
    SetInteractive(AskDocumentWnd(), true);
    return;
  }
  if (result == 1) StartShareImpl();
  if (alive.expired()) {
    SetInteractive(AskDocumentWnd(), true);
    return;
  }
  m_shareProgress.reset();
  SetInteractive(AskDocumentWnd(), true);
}

void qevDocumentContainerItem::StartShareImpl() {
  if (!m_record) return;
  const bool online = m_record->type == kDocTypeOnline;
  const std::string target = online ? m_record->url : m_record->path;
  const std::string exe = GetDefaultExecuteName(GetCurrentDocExtName());
  if (exe.empty()) {
    LOGW << "not found default process";
    ShowPrompt(L"没有找到合适的软件打开文档");
    return;
  }
  const bool allowed = online ? IsOpenableDocumentAddress(target) : IsOpenableDocumentFile(target);
  if (allowed && qevDocumentShareController::Instance().StartShare(m_record, exe)) {
    qevUIMsgCenter::GetInstance().SendMsg(197636, nullptr, 0, true, 0);
    return;
  }
  LOGW << "share doc failed";
  ShowPrompt(L"文档共享失败");
}

void qevDocumentContainerItem::OnProgress(const std::string&, int percent) {
  if (m_progress) m_progress->SetValue(percent);
  if (m_shareProgress) m_shareProgress->SetProgress(percent);
  if (m_forDocumentWnd && m_size) {
    const std::wstring text = m_sizeText + L"(" + std::to_wstring(percent) + L"%)";
    m_size->SetText(text.c_str());
  }
}

void qevDocumentContainerItem::OnStateChanged(const std::string&, int endState) {
  LOGI << "download state changed:" << endState;
  if (m_shareProgress && ::IsWindow(m_shareProgress->GetHWND()))
    ::PostMessageW(m_shareProgress->GetHWND(), WM_CLOSE, endState == 2 ? 1 : 0, 0);
  if (m_progress && m_progress->IsVisible()) SetRowState(2);
  if (m_size) m_size->SetText(m_sizeText.c_str());
  if (endState == 2 && m_openRequested) OpenFileImpl();
}

void qevDocumentContainerItem::OnError(const std::string&, int errorCode) {
  LOGW << "download document error:" << errorCode;
  if (m_progress && m_progress->IsVisible()) SetRowState(1);
  if (m_shareProgress && ::IsWindow(m_shareProgress->GetHWND()))
    ::PostMessageW(m_shareProgress->GetHWND(), WM_CLOSE, 0, 0);
  if (m_size) m_size->SetText(m_sizeText.c_str());
}

bool qevDocumentContainerItem::OnButtonEvent(void* param) {
  auto* ev = static_cast<DuiLib::TEventUI*>(param);
  if (!ev || !m_list) return true;
  if (ev->Type == DuiLib::UIEVENT_MOUSEENTER) m_list->ShowTooltip(ev->pSender);
  else if (ev->Type == DuiLib::UIEVENT_MOUSELEAVE) m_list->HideTooltip(ev->pSender);
  return true;
}

// ---- list ----

qevDocumentContainer::qevDocumentContainer(bool forDocumentWnd) : m_forDocumentWnd(forDocumentWnd) {}

qevDocumentContainer::~qevDocumentContainer() = default;

void qevDocumentContainer::InitContainer(DuiLib::CPaintManagerUI* pm) {
  m_pm = pm;
  DuiLib::CDialogBuilder builder;
  builder.Create(m_forDocumentWnd ? L"./skin/layout/document_container.xml"
                                  : L"./skin/layout/document_container_for_share.xml",
                 nullptr, nullptr, pm, this);
  auto find = [&](const wchar_t* name) { return pm ? pm->FindSubControlByName(this, name) : nullptr; };
  if (auto* c = find(L"item_container")) m_items = static_cast<DuiLib::CContainerUI*>(c->GetInterface(L"Container"));
  m_header = find(L"header_container");
  m_tooltip = find(L"tooltip_container");
  m_tooltipText = static_cast<DuiLib::CLabelUI*>(find(L"tooltip_text"));
  m_noDoc = find(L"label_no_doc");
  if (m_items && m_items->GetParent())
    m_items->GetParent()->SetFixedHeight(GetFixedHeight() - (m_header ? m_header->GetFixedHeight() : 0));
  if (m_forDocumentWnd) SetEmptyState(true);
  else LoadDocuments();
}

void qevDocumentContainer::SetEmptyState(bool empty) {
  if (m_noDoc) m_noDoc->SetVisible(empty);
  if (m_items) m_items->SetVisible(!empty);
}

void qevDocumentContainer::UpdateListHeight() {
  if (!m_items) return;
  const int scale = m_pm ? m_pm->GetDPIScale() : 100;
  m_items->SetFixedHeight(40 * m_items->GetCount() * scale / 100);
}

int qevDocumentContainer::RowCount() const { return m_items ? m_items->GetCount() : 0; }

qevDocumentContainerItem* qevDocumentContainer::RowAt(int index) const {
  return m_items ? static_cast<qevDocumentContainerItem*>(m_items->GetItemAt(index)) : nullptr;
}

qevDocumentContainerItem* qevDocumentContainer::FindRow(const std::string& id) const {
  for (int i = 0; i < RowCount(); ++i) {
    auto* row = RowAt(i);
    if (row && row->GetRecord() && row->GetRecord()->id == id) return row;
  }
  return nullptr;
}

void qevDocumentContainer::RemoveAllRows() {
  m_selected = nullptr;
  if (m_items) m_items->RemoveAll();
}

qevDocumentContainerItem* qevDocumentContainer::AppendRow(const qevDocumentInfoPtr& record) {
  auto* row = new qevDocumentContainerItem(m_forDocumentWnd, this, record);
  // Attached first, so that the row's name is measured by the list's paint manager.
  m_items->Add(row);
  row->InitItem(m_items, m_pm);
  return row;
}

void qevDocumentContainer::LoadDocuments() {
  if (!m_items) return;
  RemoveAllRows();
  const auto records = qevDocumentInfoMgr::Instance().GetDocumentInfoList(qevDocumentInfoMgr::CurrentMeetingKey());
  if (records.empty()) {
    UpdateListHeight();
    SetEmptyState(true);
    return;
  }
  for (const auto& r : records)
    if (r) AppendRow(r);
  UpdateListHeight();
  if (!m_forDocumentWnd && RowCount() > 0) {
    m_selected = RowAt(0);
    m_selected->SetSelected(true);
  }
  SetEmptyState(false);
}

void qevDocumentContainer::AddDocument(const qevDocumentInfoPtr& record) {
  if (!m_items || !record) return;
  // An added event after a reload names a document the list already shows.
  if (FindRow(record->id)) return;
  AppendRow(record);
  UpdateListHeight();
  SetEmptyState(false);
}

void qevDocumentContainer::DocDeleted(const std::string& id) {
  qevDocumentContainerItem* row = FindRow(id);
  if (!row) {
    LOGW << "not found item:" << id;
    return;
  }
  row->CancelDownload();
  const bool wasSelected = row == m_selected;
  m_items->Remove(row);
  UpdateListHeight();
  if (RowCount() == 0) SetEmptyState(true);
  // The selection never outlives its row: the first remaining row takes it, as after a load.
  if (wasSelected) {
    m_selected = RowCount() > 0 ? RowAt(0) : nullptr;
    if (m_selected) m_selected->SetSelected(true);
  }
}

void qevDocumentContainer::StartShareDoc() {
  if (!m_selected) {
    LOGW << "not found selected item";
    return;
  }
  m_selected->StartShare();
}

void qevDocumentContainer::OnItemClick(DuiLib::CControlUI* clicked) {
  if (!clicked || !clicked->GetTag()) return;
  auto* row = reinterpret_cast<qevDocumentContainerItem*>(clicked->GetTag());
  const std::wstring name = clicked->GetName().GetData();
  if (name == L"btn_doc_type_image" || name == L"btn_doc_name" || name == L"btn_doc_size") {
    if (m_forDocumentWnd) {
      row->OpenDocument();
    } else if (row != m_selected) {
      row->SetSelected(true);
      if (m_selected) m_selected->SetSelected(false);
      m_selected = row;
    }
  } else if (name == L"btn_doc_share") {
    row->StartShare();
  } else if (name == L"btn_doc_open" || name == L"btn_doc_refresh") {
    row->OpenDocument();
  } else if (name == L"btn_doc_delete") {
    DeleteFlow(row);
  }
}

void qevDocumentContainer::DeleteFlow(qevDocumentContainerItem* row) {
  const qevDocumentInfoPtr record = row->GetRecord();
  qevDocumentConfirmWnd confirm(MainWindowHwnd(), 0);
  confirm.Create(m_pm ? m_pm->GetPaintWindow() : nullptr, L"qevDocumentDeleteConfirmWnd", WS_POPUP, 0);
  SetInteractive(AskDocumentWnd(), false);
  const UINT result = confirm.ShowModal();
  // Asked again after the loop; the row may be gone by now, its record is not.
  qevDocumentWnd* wnd = AskDocumentWnd();
  if (result != 1 || !record) {
    SetInteractive(wnd, true);
  } else if (wnd) {
    wnd->DeleteDocument(record);
  } else {
    // No documents window to mask: the request goes out all the same.
    qev::documents::RemoveDocumentsRequest(record->id);
  }
}

void qevDocumentContainer::ShowTooltip(DuiLib::CControlUI* button) {
  if (!m_forDocumentWnd || !button || !m_tooltip || !m_tooltipText) return;
  const std::wstring name = button->GetName().GetData();
  const wchar_t* text = name == L"btn_doc_share"     ? L"共享文档"
                        : name == L"btn_doc_delete"  ? L"删除文档"
                        : name == L"btn_doc_open"    ? L"查看文档"
                        : name == L"btn_doc_refresh" ? L"下载失败，请重试"
                                                     : nullptr;
  if (!text) return;
  m_tooltipText->SetText(text);
  AdjustLabelWidthToText(m_tooltipText);
  const RECT b = button->GetPos();
  const RECT l = GetPos();
  const int width = m_tooltipText->GetFixedWidth();
  const int height = m_tooltip->GetFixedHeight();
  const int left = (b.left + b.right) / 2 - width / 2 - l.left;
  const int top = b.top - height - l.top;
  // A float child of the list: its place is relative to the list.
  m_tooltip->SetFixedXY(SIZE{left, top});
  m_tooltip->SetFixedWidth(width);
  m_tooltip->SetFixedHeight(height);
  m_tooltip->SetVisible(true);
}

void qevDocumentContainer::HideTooltip(DuiLib::CControlUI*) {
  if (m_forDocumentWnd && m_tooltip) m_tooltip->SetVisible(false);
}
