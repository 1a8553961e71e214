#include "qevtiles/speaker_tips.h"

#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/text_util.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>

namespace {
// The tip's text holds at most this many characters.
constexpr size_t kSpeakerTextChars = 127;
}  // namespace

void CSpeakerTipsLayout::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  RECT rc{m_rcItem.left, m_rcItem.top, m_rcItem.right - 1, m_rcItem.bottom - 1};
  canvas.FillRoundRect(rc, 4, 4, 0xFF2C2D30);
  canvas.DrawRoundRect(rc, 1, 4, 4, 0x33FFFFFF);
}

qevSpeakerTips::qevSpeakerTips(std::shared_ptr<qevTilesHost> main) : m_pMainWnd(std::move(main)) { RegisterMsg(132136); }

qevSpeakerTips::~qevSpeakerTips() { UnregisterAllMsg(); }

HWND qevSpeakerTips::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevSpeakerTips::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"SpeakerTipsLayout") return new CSpeakerTipsLayout;
  return nullptr;
}

void qevSpeakerTips::InitWindow() {
  m_pSpeakerLabel = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_speaker"));
  if (m_pSpeakerLabel) m_pSpeakerLabel->SetText(CommonInfo::GetInstance()->GetLangText(367).c_str());
  UpdatePosition();
  ::ShowWindow(m_hWnd, SW_HIDE);
}

void qevSpeakerTips::OnMsg(int id, void* payload, intptr_t) {
  if (id == 132136 && payload) SetSpeaker(*static_cast<uint64_t*>(payload));
}

void qevSpeakerTips::SetSpeaker(uint64_t userId) {
  if (!m_pSpeakerLabel || !m_pMainWnd) return;
  auto members = m_pMainWnd->GetMemberListInfo();
  if (!members) return;
  if (userId != 0) {
    MemberInfo* m = members->FindUser(userId);
    if (!m) return;  // an unknown speaker leaves the tip as it is
    std::wstring text = qev::frame::FormatLang(20116, {qev::frame::Utf8ToWide(m->Name)});
    text = qev::frame::CutChars(text, kSpeakerTextChars);
    m_pSpeakerLabel->SetToolTip(text.c_str());
    m_pSpeakerLabel->SetText(text.c_str());
  } else {
    m_pSpeakerLabel->SetText(CommonInfo::GetInstance()->GetLangText(367).c_str());
    m_pSpeakerLabel->SetToolTip(L"");
  }
  m_nSpeakerUserId = userId;
}

void qevSpeakerTips::UpdatePosition() {
  if (!m_pMainWnd || !m_hWnd) return;
  RECT region = m_pMainWnd->GetVideoRegionRect();
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  const int w = own.right - own.left, h = own.bottom - own.top;
  RECT frame = m_pMainWnd->GetVideoFrameClientRect();
  ::SetWindowPos(m_hWnd, nullptr, region.right - w, region.top + frame.top, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

LRESULT qevSpeakerTips::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_LBUTTONDOWN:
      ::GetCursorPos(&m_ptLastCursor);
      m_bDragging = true;
      break;
    case WM_MOUSEMOVE:
      if (m_bDragging) {
        POINT p{};
        ::GetCursorPos(&p);
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        ::SetWindowPos(m_hWnd, nullptr, r.left + p.x - m_ptLastCursor.x, r.top + p.y - m_ptLastCursor.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        m_ptLastCursor = p;
      }
      break;
    case WM_LBUTTONUP:
    case WM_KILLFOCUS:
      m_bDragging = false;
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
