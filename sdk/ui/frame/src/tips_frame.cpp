#include "qevframe/tips_frame.h"

#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/window_helpers.h>

#include "qevframe/text_util.h"
#include "qevframe/tips.h"

using qev::frame::LangText;
using qev::frame::Scaled;

namespace qev::frame {
void AddSharedShadowStyles(DuiLib::CPaintManagerUI& pm) {
  pm.AddStyle(L"defaultImageShadow",
              L"showshadow=\"true\" shadowimage=\"./skin/images/member_more_shade.png\" shadowdarkness=\"250\" "
              L"shadowsharpness=\"250\" shadowcorner=\"5,5,5,5\" shadowsize=\"5\"",
              true);
  pm.AddStyle(L"defaultBlackShadow",
              L"showshadow=\"true\" shadowcolor=\"#FF000000\" shadowdarkness=\"50\" shadowsharpness=\"50\" "
              L"shadowcorner=\"5,5,5,5\" shadowsize=\"5\"",
              true);
  pm.AddStyle(L"Black100Shadow",
              L"showshadow=\"true\" shadowcolor=\"#FF000000\" shadowdarkness=\"100\" shadowsharpness=\"100\" "
              L"shadowcorner=\"5,5,5,5\" shadowsize=\"5\"",
              true);
}
}  // namespace qev::frame

qevMeetingTipsFrame::qevMeetingTipsFrame(uint64_t userId, int left, int top, int right, int bottom, int kind,
                                         IQevMainWindow* owner)
    : m_userId(userId), m_ref{left, top, right, bottom}, m_kind(kind), m_owner(owner) {
  RegisterMsg(132114);
}

qevMeetingTipsFrame::~qevMeetingTipsFrame() { UnregisterAllMsg(); }

void qevMeetingTipsFrame::CloseSelf() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1);
}

DuiLib::CLabelUI* qevMeetingTipsFrame::Label(const wchar_t* name) {
  return static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(name));
}


void qevMeetingTipsFrame::Place(int width, int height, bool sized) {
  if (m_ref.left == m_ref.right) {
    if (sized) CenterWindowOnWindowWithSize(m_hWnd, ::GetDesktopWindow(), width, height);
    else CenterWindowOnWindow(m_hWnd, ::GetDesktopWindow());
  } else {
    if (sized) CenterWindowInRectWithSize(m_hWnd, m_ref.left, m_ref.top, m_ref.right, m_ref.bottom, width, height);
    else CenterWindowInRect(m_hWnd, m_ref.left, m_ref.top, m_ref.right, m_ref.bottom);
  }
}

void qevMeetingTipsFrame::GrowAndRecentre(int by) {
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  CenterWindowOnWindowWithSize(m_hWnd, ::GetDesktopWindow(), rc.right - rc.left, rc.bottom - rc.top + by);
}

void qevMeetingTipsFrame::InitWindow() {
  if (!m_owner) return;
  int w = 0, h = 0;
  switch (m_kind) {
    case 0:
    case 1: w = 400, h = 120; break;
    case 17:
    case 20:
    case 27: w = 400, h = 148; break;
    default: break;
  }
  bool sized = w > 0;
  Place(Scaled(w), Scaled(h), sized);

  auto setText = [&](const wchar_t* name, int id) {
    if (auto* c = m_pm.FindControl(name)) c->SetText(LangText(id).c_str());
  };
  setText(L"lbl_simple_tips", 542);
  setText(L"btn_open_audio_reject", 543);
  setText(L"btn_open_audio_confirm", 544);  // the microphone text, as the message dialog has it
  setText(L"btn_open_video_reject", 545);
  setText(L"btn_open_video_confirm", 546);
  setText(L"local_host_permissions_lbl", 30046);
  setText(L"btn_handoverHostPermission_cancel", 578);
  setText(L"btn_handoverHostPermission_confirm", 579);
  setText(L"handover_host_permissions_text0_lbl", 575);
  setText(L"handover_host_permissions_text1_lbl", 577);
  qev::frame::ApplyWindowShadow(m_pm);

  auto show = [&](const wchar_t* name, bool on = true) {
    if (auto* c = m_pm.FindControl(name)) c->SetVisible(on);
  };
  auto nameText = [](int id, const std::string& utf8Name) {
    std::wstring t = qev::frame::FormatLang(id, {qev::frame::Utf8ToWide(utf8Name)});
    return qev::frame::CutChars(t, qev::frame::kMaxNameText);
  };
  switch (m_kind) {
    case 27: {
      show(L"LocalSetHostPermissionLayout");
      MemberInfo* m = qev::frame::AskMember(m_userId);
      auto* label = Label(L"lbl_trans_host_to_local");
      if (m && label) {
        std::wstring text = nameText(20174, m->Name);
        label->SetText(text.c_str());
        SIZE sz = qev::frame::MeasureText(label, text);
        if (sz.cx > label->GetFixedWidth()) {
          label->SetFixedHeight(Scaled(40));
          GrowAndRecentre(sz.cy);
        }
      }
      break;
    }
    case 20: {
      show(L"handoverHostPermissionsLayout");
      MemberInfo* target = qev::frame::AskMember(m_userId);
      MemberInfo* self = qev::frame::AskMember(CommonInfo::GetInstance()->GetSelfUserId());
      if (!target || !self) break;
      auto* ent = Label(L"lbl_enterpriseUserName");
      auto* notEnt = Label(L"lbl_notEnterpriseUserName");
      if (target->MemberType == 0 || self->MemberType != 0) {
        if (notEnt) notEnt->SetVisible(false);
        if (ent) {
          ent->SetVisible(true);
          std::wstring text = nameText(20093, target->Name);
          ent->SetText(text.c_str());
          if (qev::frame::MeasureText(ent, text).cx > ent->GetFixedWidth()) {
            ent->SetFixedHeight(Scaled(40));
            GrowAndRecentre(Scaled(20));
          }
        }
      } else {
        if (ent) ent->SetVisible(false);
        if (notEnt) {
          notEnt->SetVisible(true);
          std::wstring text = nameText(20092, target->Name);
          notEnt->SetText(text.c_str());
          int width = qev::frame::MeasureText(notEnt, text).cx, label = notEnt->GetFixedWidth();
          if (width > 2 * label) {
            notEnt->SetFixedHeight(Scaled(60));
            GrowAndRecentre(2 * Scaled(20));
          } else if (width > label) {
            notEnt->SetFixedHeight(Scaled(40));
            GrowAndRecentre(Scaled(20));
          }
        }
      }
      break;
    }
    case 0:
    case 1:
      show(L"vlayout_simple_tips");
      setText(L"lbl_simple_tips", m_kind == 0 ? 20082 : 20083);
      show(m_kind == 0 ? L"open_audio_buttons" : L"open_video_buttons");
      ::SetTimer(m_hWnd, kRequestTimer, kRequestMs, nullptr);
      break;
    default: break;
  }
}

LRESULT qevMeetingTipsFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kRequestTimer) {
    ::KillTimer(m_hWnd, kRequestTimer);
    CloseSelf();
    return 0;
  }
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevMeetingTipsFrame::OnMsg(int id, void*, intptr_t) {
  if (id == 132114 && (m_kind == 0 || m_kind == 1)) CloseSelf();
}

void qevMeetingTipsFrame::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  auto ci = CommonInfo::GetInstance();
  if (name == L"btn_local_sethost_aware" || name == L"btn_handoverHostPermission_cancel") {
    CloseSelf();
  } else if (name == L"btn_handoverHostPermission_confirm") {
    if (ci->IsHost())
      if (auto* mc = qev::frame::GetMemberController()) mc->SetHost(m_userId);
    CloseSelf();
  } else if (name == L"btn_open_audio_reject" || name == L"btn_open_video_reject") {
    ::KillTimer(m_hWnd, kRequestTimer);
    CloseSelf();
  } else if (name == L"btn_open_audio_confirm" || name == L"btn_open_video_confirm") {
    bool audio = name == L"btn_open_audio_confirm";
    if (!(audio ? ci->IsSelfMicOpen() : ci->IsSelfCameraOpen())) {
      uint64_t self = ci->GetSelfUserId();
      qevUIMsgCenter::GetInstance().SendMsg(audio ? 132101 : 132103, &self, 1, true, 0);
    }
    CloseSelf();
  }
}

// ---- no-permit dialog ----

qevNoPermitOpenMic::~qevNoPermitOpenMic() { UnregisterAllMsg(); }

void qevNoPermitOpenMic::InitWindow() {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~LONG(WS_CAPTION));
  m_size = {rc.right - rc.left, rc.bottom - rc.top};
  if (m_owner) {
    RECT o{};
    ::GetWindowRect(m_owner->GetMainHwnd(), &o);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, o.left + (o.right - o.left - m_size.cx) / 2,
                   o.top + (o.bottom - o.top - m_size.cy) / 2, m_size.cx, m_size.cy, SWP_HIDEWINDOW);
  }
  qev::frame::AddSharedShadowStyles(m_pm);
  auto setText = [&](const wchar_t* name, int id) {
    if (auto* c = m_pm.FindControl(name)) c->SetText(LangText(id).c_str());
  };
  setText(L"lbl_no_permit_tips", 557);
  setText(L"lbl_request_permit_tips", 558);
  setText(L"btn_cancel_requestmic", 559);
  setText(L"btn_confirm_requestmic", 560);
  RegisterMsg(132150);
}

LRESULT qevNoPermitOpenMic::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) return 0;
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevNoPermitOpenMic::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"btn_confirm_requestmic") {
    if (auto* mc = qev::frame::GetMemberController()) mc->HandUp(true);
    qevUIMsgCenter::GetInstance().SendMsg(132150, reinterpret_cast<void*>(1), 0, true, 0);
  } else if (name == L"btn_cancel_requestmic") {
    qevUIMsgCenter::GetInstance().SendMsg(132150, nullptr, 0, true, 0);
  }
}

void qevNoPermitOpenMic::OnMsg(int id, void*, intptr_t) {
  if (id == 132150 && m_hWnd && ::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1);
}
