#include "transc/main_dlg.h"

#include <cstdio>
#include <mutex>

#include "transc/crash_report.h"
#include "transc/orvo_transcoding.h"
#include "wtl/atldlgs.h"

extern WTL::CAppModule _Module;

namespace {
const char kStatusRunning[] = "Transcoding...";
const char kStatusStartFailed[] = "Transcoding Error!";
const char kStatusStopped[] = "Transcoding Stopped!";
const char kStatusDone[] = "Transcoding Done";
const char kStatusFailed[] = "Transcoding Error";
const char kStart[] = "Start Transcode";
const char kStop[] = "Stop Transcode";
}  // namespace

std::string commandLinePath(const std::string& commandLine) {
  std::size_t first = commandLine.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string text = commandLine.substr(first);
  if (text[0] == '"') {
    const std::size_t close = text.find('"', 1);
    if (close != std::string::npos) return text.substr(1, close - 1);
  }
  return text;
}

const char kUsageText[] =
    "Usage: OrvoTranscoder [PATH]\n"
    "  PATH   a recording (.zqr), or a folder holding meeting_01.zqr ... meeting_10.zqr;\n"
    "         the MP4 file is written next to the recording and the program exits with the job:\n"
    "         0 finished, 3 refused, failed or closed before its end (the reason is logged on\n"
    "         standard error).\n"
    "Without PATH the dialog opens to choose a recording.\n"
    "  --help, -h   print this text.\n";

void registerMainDialogTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    WTL::DialogTemplate t;
    t.caption = "OrvoTranscoder";
    t.cx = 223;
    t.cy = 90;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    t.fontName = "Segoe UI";
    t.fontPoints = 9;
    t.items = {
        {"msctls_progress32", IDC_PROGRESS, "", 13, 36, 197, 8, WS_VISIBLE | WS_BORDER, 0},
        {"Static", IDC_STATUS, "", 13, 25, 190, 8, WS_VISIBLE | SS_LEFT, 0},
        {"Edit", IDC_PATH, "", 13, 52, 181, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {"Button", IDC_BROWSE, "...", 194, 52, 16, 13, WS_TABSTOP | BS_PUSHBUTTON, 0},
        {"Button", IDC_STARTSTOP, kStart, 79, 69, 61, 14, WS_TABSTOP | BS_PUSHBUTTON, 0},
    };
    WTL::RegisterDialogTemplate(IDD_MAINDLG, std::move(t));
  });
}

BOOL CMainDlg::PreTranslateMessage(MSG* msg) { return IsDialogMessage(msg); }

BOOL CMainDlg::OnIdle() {
  UIThreadExecutorWin* executor = reportBridge().executor.get();
  if (executor && executor->hasPending()) executor->runPending();
  return FALSE;
}

LRESULT CMainDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CenterWindow();
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_MAINICON));
  SetIcon(icon, TRUE);
  SetIcon(icon, FALSE);
  if (WTL::CMessageLoop* loop = _Module.GetMessageLoop()) {
    loop->AddMessageFilter(this);
    loop->AddIdleHandler(this);
  }
  if (!commandLinePath_.empty()) {
    // The job starts from a task that Run posts once the executor is bound.
    autoClose_ = true;
  } else {
    for (int id : {IDC_PATH, IDC_BROWSE, IDC_STARTSTOP}) GetDlgItem(id).ShowWindow(SW_SHOW);
  }
  return TRUE;
}

void CMainDlg::closeWithCode(int code) {
  closeCode_ = code;
  PostMessage(WM_CLOSE);
}

LRESULT CMainDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  // A close that no end report asked for (the close box, Alt+F4, WM_CLOSE from outside) ends an
  // automatic job unfinished: that is not the exit of a finished job.
  const int code = closeCode_ >= 0 ? closeCode_ : autoClose_ ? kExitJobFailed : 0;
  DestroyWindow();
  PostQuitMessage(code);
  return 0;
}

LRESULT CMainDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (WTL::CMessageLoop* loop = _Module.GetMessageLoop()) {
    loop->RemoveMessageFilter(this);
    loop->RemoveIdleHandler(this);
  }
  stopTranscode();
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  DestroyWindow();
  PostQuitMessage(1);
  return 0;
}

LRESULT CMainDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  DestroyWindow();
  PostQuitMessage(2);
  return 0;
}

LRESULT CMainDlg::OnBrowse(WORD, WORD, HWND, BOOL&) {
  static const char kFilter[] = "ZQR files (*.zqr)\0*.zqr;\0All Files (*.*)\0*.*\0";
  WTL::CFileDialog chooser(TRUE, nullptr, nullptr,
                           OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, kFilter, m_hWnd);
  if (chooser.DoModal(m_hWnd) == IDOK) GetDlgItem(IDC_PATH).SetWindowText(chooser.m_szFileName);
  return 0;
}

LRESULT CMainDlg::OnStartStop(WORD, WORD, HWND, BOOL&) {
  const std::string text = GetDlgItem(IDC_PATH).GetWindowText();
  if (running_) {
    stopTranscode();
    GetDlgItem(IDC_STARTSTOP).SetWindowText(kStart);
  } else if (!text.empty()) {
    startTranscode(text);
    if (running_) GetDlgItem(IDC_STARTSTOP).SetWindowText(kStop);
  }
  return 0;
}

void CMainDlg::startTranscode(const std::string& path) {
  if (transcodingStart(path.c_str(), &onTranscodeReport, &reportBridge(), 0) == 0) {
    GetDlgItem(IDC_STATUS).SetWindowText(kStatusRunning);
    running_ = true;
  } else {
    GetDlgItem(IDC_STATUS).SetWindowText(kStatusStartFailed);
    if (autoClose_) closeWithCode(kExitJobFailed);
  }
}

void CMainDlg::startAutomatic() {
  if (autoClose_ && IsWindow()) startTranscode(commandLinePath_);
}

void CMainDlg::stopTranscode() {
  transcodingStop();
  GetDlgItem(IDC_STATUS).SetWindowText(kStatusStopped);
  running_ = false;
  GetDlgItem(IDC_PROGRESS).SendMessage(PBM_SETPOS, 0);
}

void CMainDlg::onTranscodeEvent(int32_t type, uint32_t value) {
  switch (type) {
    case kReportProgress:
      GetDlgItem(IDC_PROGRESS).SendMessage(PBM_SETPOS, value);
      break;
    case kReportFinished:
      // A report that the job sent while this dialog was stopping it keeps "Transcoding Stopped!".
      if (!running_) break;
      GetDlgItem(IDC_STATUS).SetWindowText(kStatusDone);
      if (autoClose_) {
        closeWithCode(0);
      } else {
        GetDlgItem(IDC_STARTSTOP).SetWindowText(kStart);
        running_ = false;
      }
      break;
    case kReportFailed:
      if (!running_) break;
      GetDlgItem(IDC_STATUS).SetWindowText(kStatusFailed);
      if (autoClose_) closeWithCode(kExitJobFailed);
      break;
    default:
      break;
  }
}

TranscodeReportBridge& reportBridge() {
  static TranscodeReportBridge bridge;
  return bridge;
}

void onTranscodeReport(int32_t type, uint32_t value, void* user) {
  auto* bridge = static_cast<TranscodeReportBridge*>(user);
  if (!bridge || !bridge->executor) return;
  bridge->executor->execute([bridge, type, value] {
    if (bridge->dialog) bridge->dialog->onTranscodeEvent(type, value);
  });
}

int Run(const std::string& commandLine, int showCommand) {
  WTL::CMessageLoop loop;
  _Module.AddMessageLoop(&loop);
  registerMainDialogTemplate();
  CMainDlg dlg(commandLinePath(commandLine));
  if (!dlg.Create(nullptr)) {
    _Module.RemoveMessageLoop();
    return kExitJobFailed;
  }
  TranscodeReportBridge& bridge = reportBridge();
  bridge.executor = std::make_unique<UIThreadExecutorWin>();
  bridge.executor->attach(dlg);
  bridge.dialog = &dlg;
  // The executor is bound before the job can report: only now does the automatic start run.
  if (dlg.automatic()) bridge.executor->post([&dlg] { dlg.startAutomatic(); });

  dlg.ShowWindow(showCommand);
  const int result = loop.Run();

  transcodingStop();
  bridge.dialog = nullptr;
  bridge.executor.reset();
  if (dlg.IsWindow()) dlg.DestroyWindow();
  _Module.RemoveMessageLoop();
  return result;
}

int transcoderMain(const std::string& commandLine, int showCommand) {
  const std::string path = commandLinePath(commandLine);
  if (path == "--help" || path == "-h") {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  _Module.Init(nullptr, nullptr);
  transc::crash::install(transc::crash::programFolder());
  const int result = Run(commandLine, showCommand);
  _Module.Term();
  CoUninitialize();
  return result;
}
