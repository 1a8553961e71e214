#include "qevtiles/speaker_man_list.h"

#include <helpers/ui.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/text_util.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <win32/timing.h>

#include <cmath>
#include <cwchar>
#include <vector>

namespace {
// A row's sentence holds at most this many characters.
constexpr size_t kRowTextChars = 511;

std::wstring RowText(const std::wstring& name) {
  return qev::frame::CutChars(qev::frame::FormatLang(20158, {name}), kRowTextChars);
}
}  // namespace

// ---- row ----

void SpeakerManItem::BindControls() {
  if (!m_pManager) return;
  m_pNameLabel = static_cast<DuiLib::CLabelUI*>(m_pManager->FindSubControlByName(this, L"lbl_name"));
  m_pAllowBtn = static_cast<DuiLib::CButtonUI*>(m_pManager->FindSubControlByName(this, L"btn_allow"));
  if (m_pAllowBtn) {
    m_pAllowBtn->SetText(CommonInfo::GetInstance()->GetLangText(365).c_str());
    m_pAllowBtn->SetTag(reinterpret_cast<UINT_PTR>(this));
  }
}

// Fits the sentence to the label: when it is too wide, the name is cut from its end with "..."
// until it fits. The cut stops at the shortest name ("..." alone); it always ends.
void SpeakerManItem::SetUserName(const std::wstring& name) {
  if (!m_pNameLabel) return;
  auto fits = [this](const std::wstring& text) {
    m_pNameLabel->SetText(text.c_str());
    CalcLabelTextWidth(m_pNameLabel);
    return m_pNameLabel->GetFixedWidth() <= m_pNameLabel->GetMinWidth();
  };
  const std::wstring full = RowText(name);
  if (fits(full)) {
    m_pNameLabel->SetToolTip(L"");
    return;
  }
  m_pNameLabel->SetToolTip(full.c_str());
  // The longest prefix of the name that fits with "..."; at least "..." alone.
  size_t lo = 0, hi = name.empty() ? 0 : name.size() - 1;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (fits(RowText(name.substr(0, mid) + L"..."))) lo = mid;
    else hi = mid - 1;
  }
  fits(RowText(name.substr(0, lo) + L"..."));
}

void SpeakerManItem::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && std::wstring(pstrName) == L"border_round") {
    const wchar_t* p = pstrValue ? pstrValue : L"";
    wchar_t* end = nullptr;
    long cx = std::wcstol(p, &end, 10);
    long cy = (end && *end) ? std::wcstol(end + 1, nullptr, 10) : 0;
    m_szBorderRound = SIZE{int(cx), int(cy)};
    return;
  }
  CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

void SpeakerManItem::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  RECT rc{m_rcItem.left, m_rcItem.top, m_rcItem.right - 1, m_rcItem.bottom - 1};
  const int r = m_szBorderRound.cx / 2;
  canvas.FillRoundRect(rc, r, r, m_dwBackColor);
  canvas.DrawRoundRect(rc, GetBorderSize(), r, r, m_dwBackColor);
  // Square right corners.
  RECT right{(rc.left + rc.right) / 2, rc.top, rc.right, rc.bottom};
  DuiLib::CRenderEngine::DrawColor(canvas, right, m_dwBackColor);
}

// ---- list ----

qevSpeakerManList::qevSpeakerManList(std::shared_ptr<qevTilesHost> main) : m_pMainWnd(std::move(main)) {}

qevSpeakerManList::~qevSpeakerManList() {
  for (auto* row : m_lstFreeRows) delete row;
  m_lstFreeRows.clear();
}

HWND qevSpeakerManList::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevSpeakerManList::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"SpeakerManItem") return new SpeakerManItem;
  return nullptr;
}

// The steady clock in whole seconds: a change of the wall clock neither expires every raised hand
// at once nor keeps them for hours.
int64_t qevSpeakerManList::NowSeconds() { return int64_t(::GetTickCount64() / 1000); }

void qevSpeakerManList::InitWindow() {
  m_pProposerList = static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"proposerList"));
  ::SetTimer(m_hWnd, kExpiryTimer, 1000, nullptr);
  for (int i = 0; i < kRows; ++i) {
    DuiLib::CDialogBuilder builder;
    auto* row = static_cast<SpeakerManItem*>(builder.Create(L"./skin/layout/speaker_man_item.xml", nullptr, this, &m_pm));
    if (!row) continue;
    if (m_pProposerList) {
      m_pProposerList->Add(row);
      row->BindControls();
      m_pProposerList->Remove(row, true);
    } else {
      row->BindControls();
    }
    m_lstFreeRows.insert(row);
  }
  UpdatePosition();
}

void qevSpeakerManList::UpdatePosition() {
  if (!m_pMainWnd || !m_hWnd) return;
  RECT region = m_pMainWnd->GetVideoRegionRect();
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  const int w = own.right - own.left, h = own.bottom - own.top;
  ::SetWindowPos(m_hWnd, nullptr, region.right - w, region.bottom - h - qev::frame::Scaled(54) - qev::frame::Scaled(4), w,
                 h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void qevSpeakerManList::ShowInFreeRow(uint64_t userId) {
  SpeakerManItem* row = *m_lstFreeRows.begin();
  m_lstFreeRows.erase(m_lstFreeRows.begin());
  m_pProposerList->Add(row);
  row->SetUserId(userId);
  m_mapUserItems[userId] = row;
  ShowRowUser(row, userId);
  UpdateListHeight();
}

void qevSpeakerManList::AddHandUpUser(uint64_t userId) {
  if (!m_pProposerList) return;
  m_mapHandUpTime[userId] = NowSeconds();
  if (auto it = m_mapUserItems.find(userId); it != m_mapUserItems.end()) {
    m_pProposerList->Remove(it->second, true);
    m_pProposerList->Add(it->second);
    UpdateListHeight();
    return;
  }
  if (m_lstFreeRows.empty()) {
    m_lstWaitingUsers.remove(userId);
    m_lstWaitingUsers.push_back(userId);
    return;
  }
  ShowInFreeRow(userId);
}

void qevSpeakerManList::RemoveHandUpUser(uint64_t userId) {
  if (!m_pProposerList) return;
  m_lstWaitingUsers.remove(userId);
  m_mapHandUpTime.erase(userId);
  if (auto it = m_mapUserItems.find(userId); it != m_mapUserItems.end()) {
    m_pProposerList->Remove(it->second, true);
    m_lstFreeRows.insert(it->second);
    m_mapUserItems.erase(it);
  }
  if (m_lstFreeRows.empty() || m_lstWaitingUsers.empty()) return;
  uint64_t next = m_lstWaitingUsers.front();
  m_lstWaitingUsers.pop_front();
  ShowInFreeRow(next);
}

void qevSpeakerManList::CheckHandUpTimeout() {
  const int64_t now = NowSeconds();
  std::vector<uint64_t> expired;
  for (auto& [id, raised] : m_mapHandUpTime)
    if (now - raised >= 5) expired.push_back(id);
  for (uint64_t id : expired) RemoveHandUpUser(id);
}

// With no row the height would be negative; the list keeps its last height then.
void qevSpeakerManList::UpdateListHeight() {
  if (!m_pProposerList) return;
  const int n = m_pProposerList->GetCount();
  const int height = n * qev::frame::Scaled(42) + (n - 1) * qev::frame::Scaled(4);
  if (height >= 0) m_pProposerList->SetFixedHeight(height);
}

void qevSpeakerManList::ShowRowUser(SpeakerManItem* row, uint64_t userId) {
  if (!m_pMainWnd) return;
  auto members = m_pMainWnd->GetMemberListInfo();
  if (!members) return;
  if (MemberInfo* m = members->FindUser(userId)) row->SetUserName(qev::frame::Utf8ToWide(m->Name));
}

void qevSpeakerManList::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && m_pMainWnd) m_pMainWnd->onDoShowhandupList();
}

LRESULT qevSpeakerManList::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kExpiryTimer) {
    CheckHandUpTimeout();
    return 0;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
