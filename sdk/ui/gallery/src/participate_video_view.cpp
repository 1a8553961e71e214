#include "qevgallery/participate_video_view.h"

#include <qevsdk/common_info.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/helpers.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/sys_info.h>
#include <qevsdk/ui_msg_center.h>

#include <array>
#include <atomic>
#include <sstream>

namespace {

TileRenderSinkFactory& SinkFactory() {
  static TileRenderSinkFactory f;
  return f;
}

std::atomic<int32_t> g_viewCounter{0};

std::string Hex(const void* p) {
  std::ostringstream os;
  os << "0X" << std::uppercase << std::hex << reinterpret_cast<uintptr_t>(p);
  return os.str();
}

MemberInfo* AskMember(uint64_t* userId) {
  MemberInfo* record = nullptr;
  qevUIMsgCenter::GetInstance().SendMsg(132213, &record, reinterpret_cast<intptr_t>(userId), true, 0);
  return record;
}

const char* kHead = "[qevParticipateVideoView::UnsubscribeVideo]line:";

}  // namespace

void SetTileRenderSinkFactory(TileRenderSinkFactory factory) { SinkFactory() = std::move(factory); }

namespace qev::gallery {
void PostQueuedUserId(int id, uint64_t userId, intptr_t value, int delayMs) {
  // Every queued message is delivered at the next tick; a ring far larger than what one tick can
  // hold keeps each copy alive until then.
  static std::array<uint64_t, 256> ring{};
  static size_t next = 0;
  uint64_t* slot = &ring[next++ % ring.size()];
  *slot = userId;
  qevUIMsgCenter::GetInstance().SendMsg(id, slot, value, false, delayMs);
}
}  // namespace qev::gallery

qevParticipateVideoView::qevParticipateVideoView(int index) : m_iIndex(index) {
  if (m_iIndex == 0) m_iIndex = ++g_viewCounter;
}

qevParticipateVideoView::~qevParticipateVideoView() = default;

void qevParticipateVideoView::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click") return;  // no control events of its own
}

LRESULT qevParticipateVideoView::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      m_pm.Init(m_hWnd);
      DuiLib::CDialogBuilder builder;
      DuiLib::CControlUI* root = builder.Create(L"./skin/layout/part_video_view_frame.xml", nullptr, nullptr, &m_pm);
      if (!root) ::MessageBoxW(nullptr, L"Cant not find the skin!!!", nullptr, MB_ICONERROR);
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(this);
      InitWindow();
      return 0;
    }
    case WM_MOUSEMOVE:
      qevUIMsgCenter::GetInstance().SendMsg(132100, &m_userId, reinterpret_cast<intptr_t>(this), true, 0);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (m_bDoubleClick) qev::gallery::PostQueuedUserId(132118, m_userId, 0, 10);
      break;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
    case WM_MOUSEHWHEEL:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
      return 0;
    default: {
      LRESULT res = 0;
      if (m_pm.MessageHandler(uMsg, wParam, lParam, res)) return res;
      break;
    }
  }
  return DuiLib::CNotifyWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevParticipateVideoView::InitWindow() {
  m_pVideoLayout = m_pm.FindControl(L"h_video_layout");
  m_pNameLabel = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"video_name_label"));
  if (m_renderMode == 1) {
    CreateRtcRenderSink();
  } else {
    CreateRenderWindow();
  }
}

void qevParticipateVideoView::CreateRenderWindow() {
  RECT rc{};
  if (!::GetClientRect(m_hWnd, &rc)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"video_render_wnd";
  ::RegisterClassExW(&wc);  // repeated registrations fail harmlessly
  if (m_hRenderWnd && ::IsWindow(m_hRenderWnd)) return;
  m_hRenderWnd = ::CreateWindowExW(0, L"video_render_wnd", L"video_render_wnd",
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                   rc.right - rc.left, rc.bottom - rc.top, m_hWnd, nullptr, nullptr, nullptr);
}

void qevParticipateVideoView::DestroyRenderWindow() {
  if (m_hRenderWnd && ::IsWindow(m_hRenderWnd)) ::DestroyWindow(m_hRenderWnd);
  m_hRenderWnd = nullptr;
  if (m_pVideoLayout) m_pVideoLayout->SetBkColor(0xFF333333);
}

void qevParticipateVideoView::SetViewPos(int x, int y, int width, int height) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  if (m_renderMode == 1) {
    if (m_qevRtcRenderSink) m_qevRtcRenderSink->ResizeRender(width, height);
  } else if (m_hRenderWnd && ::IsWindow(m_hRenderWnd)) {
    ::SetWindowPos(m_hRenderWnd, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
}

void qevParticipateVideoView::ShowView(bool show) {
  if (m_renderMode == 1 && m_qevRtcRenderSink) m_qevRtcRenderSink->ShowRender(show);
  ::ShowWindow(m_hWnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void qevParticipateVideoView::SetUserId(uint64_t userId) {
  m_userId = userId;
  if (userId != 0) {
    MemberInfo* record = AskMember(&m_userId);
    if (!record) return;
    ::SetWindowTextW(m_hWnd, Utf8ToUnicode(record->Name).c_str());
    return;
  }
  m_userName.clear();
  if (m_pNameLabel) m_pNameLabel->SetText(L"");
  ::SetWindowTextA(m_hWnd, "not used");
}

void qevParticipateVideoView::SubscribeVideo(uint64_t userId, int profile, bool bForce) {
  LOGI << vtq::tracebackStack() << " userId:" << userId << "profile:" << profile << ", bForce:" << (bForce ? 1 : 0);
  int streamId = OrvoMeetEngine::GetInstance()->GetVideoStreamId(userId);
  SubscribeVideo(userId, streamId, profile, bForce);
}

void qevParticipateVideoView::SubscribeVideo(uint64_t userId, int streamId, int profile, bool bForce) {
  if (m_bUsed && userId == m_userId && streamId == m_streamId && profile == m_profile) {
    LOGE << "(break)  has already subscribe!";
    return;
  }
  UnsubscribeVideo("qevParticipateVideoView::SubscribeVideo");
  SetUserId(userId);
  m_streamId = streamId;
  m_profile = profile;
  uint64_t asked = userId;
  MemberInfo* record = AskMember(&asked);
  if (!record) {
    LOGE << "userid:" << userId << " invalidated!";
    return;
  }
  m_userName = Utf8ToAnsi(record->Name);
  if (!bForce && streamId < 0) {
    LOGE << "(break) userId = " << userId << " userName=" << m_userName << " streamId = " << streamId
         << " profile=" << profile << " bForce = " << (bForce ? 1 : 0) << " videoOpen = " << (record->VideoOpen ? 1 : 0);
    return;
  }
  VideoSubscribeConfig config;
  config.profileType = profile;
  config.flag = false;
  config.renderMode = 0;
  config.mirror = DeviceSettings::Instance().IsMirror() && userId == CommonInfo::GetInstance()->GetSelfUserId();
  bool isSink = m_renderMode == 1;
  CreateRenderWindow();
  void* target = GetRenderTarget();
  int rc = OrvoMeetEngine::GetInstance()->subscribeVideoStream(userId, streamId, target, &config, isSink, bForce);
  if (rc == 0) {
    ShowView(true);
    m_bUsed = true;
    LOGI << " subscribe SUCCESS! userID = " << userId << "  userName=" << m_userName << " streamId = " << streamId
         << " profile = " << profile << " View = " << Hex(target) << " ";
  } else {
    LOGI << " subscribe FAILED!!! userID = " << userId << " userName=" << m_userName << " streamId = " << streamId
         << " View = " << Hex(target);
  }
}

void qevParticipateVideoView::ReSubscribeVideo(uint64_t userId, int streamId, int profile, bool bForce) {
  if (!bForce && m_bUsed && userId == m_userId && streamId == m_streamId && profile == m_profile) return;
  UnsubscribeVideo("qevParticipateVideoView::ReSubscribeVideo");
  SubscribeVideo(userId, profile, bForce);
}

void qevParticipateVideoView::SubscribeSharing(uint64_t userId) {
  LOGI << "SubscribeSharing userId: " << userId << ", current userId: " << m_userId;
  UnsubscribeVideo("qevParticipateVideoView::SubscribeSharing");
  CreateRenderWindow();
  void* target = GetRenderTarget();
  int rc = OrvoMeetEngine::GetInstance()->subscribeScreen(userId, target);
  if (rc == 0) {
    ShowView(true);
    m_bUsed = true;
    m_bSharing = true;
    LOGI << " SubscribeSharing SUCCESS! userID = " << userId << " View = " << Hex(target) << " ";
  } else {
    LOGI << " SubscribeSharing FAILED!!! userID = " << userId << "  View = " << Hex(target);
  }
}

void qevParticipateVideoView::UnsubscribeVideo(const std::string& caller) {
  if (m_bUsed) {
    void* target = GetRenderTarget();
    int rc = OrvoMeetEngine::GetInstance()->unsubscribeVideoStream(m_userId, m_streamId, target, m_profile,
                                                                   m_renderMode == 1);
    if (rc != 0) {
      LOGE << kHead << 424 << " UnsubscribeVideoStream FAILED! userID = " << m_userId << " streamId = " << m_streamId
           << "  profile = " << m_profile << " view = " << Hex(target) << " err = " << rc;
    } else {
      LOGI << kHead << 417 << " UnsubscribeVideoStream SUCCEED! userID = " << m_userId << " streamId = " << m_streamId
           << " profile = " << m_profile << " view = " << Hex(target);
    }
    m_bSharing = false;
  } else {
    LOGI << caller << " ==> " << kHead << 408 << "(break)  !GetUsed() ";
  }
  DestroyRenderWindow();
  m_streamId = -1;
  m_profile = 5;
  m_bUsed = false;
  ShowView(false);
}

void* qevParticipateVideoView::GetRenderTarget() const {
  if (m_renderMode == 1) return m_qevRtcRenderSink ? m_qevRtcRenderSink->RenderTarget() : nullptr;
  return m_hRenderWnd;
}

void qevParticipateVideoView::CreateRtcRenderSink() {
  if (m_renderMode != 1) return;
  if (SinkFactory()) m_qevRtcRenderSink = SinkFactory()(m_iIndex, m_hWnd);
  std::ostringstream os;
  os << " type:" << 125 << ", data:{ m_iIndex:" << m_iIndex << ", userId:" << m_userId
     << ", m_qevRtcRenderSink:" << static_cast<const void*>(m_qevRtcRenderSink.get()) << " }";
  qevlog::WriteStructured(qevlog::info, "void qevParticipateVideoView::CreateRtcRenderSink()", 244, os.str());
}

void qevParticipateVideoView::DeleteRtcRenderSink() {
  if (m_renderMode != 1) return;
  std::ostringstream os;
  os << " type:" << 125 << ", data:{ m_iIndex:" << m_iIndex << ", userId:" << m_userId
     << ", m_qevRtcRenderSink:" << static_cast<const void*>(m_qevRtcRenderSink.get()) << " }";
  qevlog::WriteStructured(qevlog::info, "void qevParticipateVideoView::DeleteRtcRenderSink()", 253, os.str());
  m_qevRtcRenderSink.reset();
}
