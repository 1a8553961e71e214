#include "qevmembers/vote_list.h"

#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
int ScaledUp(double v) { return int(std::ceil(v * GetDpiScale())); }
}  // namespace

const VoteListKind qevLaunchVoteList::kKind{L"LaunchVoteItem", L"./skin/layout/launch_vote_item.xml", 90, 91, 132199};
const VoteListKind qevPublishVoteList::kKind{L"PublishVoteItem", L"./skin/layout/publish_vote_item.xml", 310, 311,
                                             132200};

// ---- item ----

void VoteNoticeItem::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && pstrValue && std::wstring(pstrName) == L"border_round") {
    // "cx,cy": two integers with one character between them.
    wchar_t* end = nullptr;
    const long cx = std::wcstol(pstrValue, &end, 10);
    const long cy = end && *end ? std::wcstol(end + 1, nullptr, 10) : 0;
    m_szRound = {LONG(cx), LONG(cy)};
    return;
  }
  DuiLib::CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

void VoteNoticeItem::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  const DWORD color = GetBkColor();
  if (color == 0) return;
  RECT rc = m_rcItem;
  rc.right -= 1;
  rc.bottom -= 1;
  const int radius = m_szRound.cx / 2;
  canvas.FillRoundRect(rc, radius, radius, color);
  // Square right corners: only the left side shows rounded.
  RECT right = m_rcItem;
  right.left = (m_rcItem.left + m_rcItem.right) / 2;
  canvas.FillRect(right, color);
}

void VoteNoticeItem::InitItem(int textId, int buttonId) {
  if (!m_pManager) return;
  m_pLblText = static_cast<DuiLib::CLabelUI*>(m_pManager->FindSubControlByName(this, L"lbl_text"));
  m_pBtnDetail = static_cast<DuiLib::CButtonUI*>(m_pManager->FindSubControlByName(this, L"btn_detail"));
  auto ci = CommonInfo::GetInstance();
  if (m_pLblText) m_pLblText->SetText(ci->GetLangText(textId).c_str());
  if (m_pBtnDetail) {
    m_pBtnDetail->SetText(ci->GetLangText(buttonId).c_str());
    m_pBtnDetail->SetTag(reinterpret_cast<UINT_PTR>(this));
  }
}

// ---- list window ----

qevVoteNoticeList::qevVoteNoticeList(const VoteListKind& kind, std::function<RECT()> videoRegion)
    : m_kind(kind), m_videoRegion(std::move(videoRegion)) {}

qevVoteNoticeList::~qevVoteNoticeList() {
  // Shown items belong to the list; the free ones to this window.
  for (VoteNoticeItem* item : m_setFreeItems) delete item;
  m_setFreeItems.clear();
  m_mapAddTime.clear();
  m_mapShown.clear();
  m_listPending.clear();
}

HWND qevVoteNoticeList::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
}

uint64_t qevVoteNoticeList::NowSeconds() { return ::GetTickCount64() / 1000; }

DuiLib::CControlUI* qevVoteNoticeList::CreateControl(LPCTSTR pstrClass) {
  if (!pstrClass || std::wstring(pstrClass) != m_kind.itemTag) return nullptr;
  if (m_kind.detailMsg == qevLaunchVoteList::kKind.detailMsg) return new LaunchVoteItem;
  return new PublishVoteItem;
}

void qevVoteNoticeList::InitWindow() {
  m_pList = static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"proposerList"));
  ::SetTimer(m_hWnd, kExpiryTimer, 1000, nullptr);
  for (int i = 0; i < kPoolSize && m_pList; ++i) {
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* built = builder.Create(m_kind.itemLayout, nullptr, this, &m_pm);
    auto* item = dynamic_cast<VoteNoticeItem*>(built);
    if (!item) {
      delete built;
      continue;
    }
    m_pList->Add(item);
    item->InitItem(m_kind.textId, m_kind.buttonId);
    m_pList->Remove(item, true);
    m_setFreeItems.insert(item);
  }
  UpdatePosition();
}

void qevVoteNoticeList::FitListHeight() {
  if (!m_pList) return;
  const int n = m_pList->GetCount();
  m_pList->SetFixedHeight(n * ScaledUp(42) + (n - 1) * ScaledUp(4));
}

void qevVoteNoticeList::Show(VoteNoticeItem* item, const std::string& text) {
  m_setFreeItems.erase(item);
  m_pList->Add(item);
  item->SetKey(text);
  m_mapShown[text] = item;
  FitListHeight();
}

void qevVoteNoticeList::AddEntry(const std::string& text) {
  if (!m_pList) return;
  m_mapAddTime[text] = NowSeconds();
  if (auto it = m_mapShown.find(text); it != m_mapShown.end()) {
    m_pList->Remove(it->second, true);
    m_pList->Add(it->second);
    FitListHeight();
    return;
  }
  if (m_setFreeItems.empty()) {
    m_listPending.remove(text);
    m_listPending.push_back(text);
    return;
  }
  Show(*m_setFreeItems.begin(), text);
}

void qevVoteNoticeList::RemoveEntry(const std::string& text) {
  if (!m_pList) return;
  m_listPending.remove(text);
  m_mapAddTime.erase(text);
  if (auto it = m_mapShown.find(text); it != m_mapShown.end()) {
    VoteNoticeItem* item = it->second;
    m_pList->Remove(item, true);
    m_setFreeItems.insert(item);
    m_mapShown.erase(it);
  }
  if (!m_setFreeItems.empty() && !m_listPending.empty()) {
    const std::string next = m_listPending.front();
    m_listPending.pop_front();
    Show(*m_setFreeItems.begin(), next);
  }
}

void qevVoteNoticeList::ExpireEntries() {
  const uint64_t now = NowSeconds();
  std::vector<std::string> expired;
  for (const auto& [text, added] : m_mapAddTime)
    if (now >= added + kLifeSeconds) expired.push_back(text);
  for (const std::string& text : expired) RemoveEntry(text);
}

void qevVoteNoticeList::UpdatePosition() {
  if (!m_videoRegion || !m_hWnd) return;
  const RECT region = m_videoRegion();
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  ::MoveWindow(m_hWnd, region.right - w, region.bottom - h - ScaledUp(54) - ScaledUp(4), w, h, TRUE);
}

std::vector<std::string> qevVoteNoticeList::ShownKeys() const {
  std::vector<std::string> out;
  for (int i = 0; m_pList && i < m_pList->GetCount(); ++i)
    if (auto* item = dynamic_cast<VoteNoticeItem*>(m_pList->GetItemAt(i))) out.push_back(item->GetKey());
  return out;
}

void qevVoteNoticeList::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender || msg.pSender->GetTag() == 0) return;
  auto* item = reinterpret_cast<VoteNoticeItem*>(msg.pSender->GetTag());
  const std::string text = item->GetKey();
  qevUIMsgCenter::GetInstance().SendMsg(m_kind.detailMsg, const_cast<char*>(text.c_str()), 0, true, 0);
  RemoveEntry(text);
}

LRESULT qevVoteNoticeList::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kExpiryTimer) {
    ExpireEntries();
    return 0;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
