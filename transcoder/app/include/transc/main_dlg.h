// The program's one window: a modeless dialog (resource 129) with a progress bar, a status line,
// and, in interactive mode, a path field, a browse button and a Start/Stop button. With a path on
// the command line the job starts at once (automatic mode), the input controls stay hidden, and
// the window closes itself when the job finished (exit code 0) or failed (exit code 3).
//
// Threading: everything here runs on the UI thread that runs Run(); the job reaches the dialog
// only through onTranscodeReport, which carries each report there with the UI-thread executor.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "transc/ui_thread_executor.h"
#include "wtl/atlapp.h"
#include "wtl/atlwin.h"

enum : int {
  IDD_MAINDLG = 129,
  IDI_MAINICON = 128,
  IDC_PROGRESS = 1000,
  IDC_STATUS = 1001,
  IDC_PATH = 1002,
  IDC_BROWSE = 1003,
  IDC_STARTSTOP = 1004,
};

// Exit code of an automatic run whose start was refused or whose job failed.
constexpr int kExitJobFailed = 3;

// The path of the command line: leading spaces removed; a leading double quote takes the text up
// to the next double quote (text after it is ignored; without one the text stays as it is);
// otherwise the whole rest, inner and trailing spaces included.
std::string commandLinePath(const std::string& commandLine);

// What "--help" (or "-h") as the whole command line prints to standard output.
extern const char kUsageText[];

// Registers dialog template 129 (idempotent).
void registerMainDialogTemplate();

class CMainDlg : public WTL::CDialogImpl<CMainDlg>, public WTL::CMessageFilter, public WTL::CIdleHandler {
 public:
  enum { IDD = IDD_MAINDLG };

  explicit CMainDlg(std::string commandLinePath) : commandLinePath_(std::move(commandLinePath)) {}

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  BEGIN_MSG_MAP(CMainDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(IDC_BROWSE, BN_CLICKED, OnBrowse)
    COMMAND_HANDLER(IDC_STARTSTOP, BN_CLICKED, OnStartStop)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnStartStop(WORD, WORD, HWND, BOOL&);

  // Starts the job on `path`; the status shows "Transcoding..." or "Transcoding Error!".
  void startTranscode(const std::string& path);
  // Stops the job (blocks until it ended): "Transcoding Stopped!", progress 0.
  void stopTranscode();
  // A report of the job, on the UI thread.
  void onTranscodeEvent(int32_t type, uint32_t value);
  // Automatic mode: starts the job on the command-line path (posted by Run after the binding).
  void startAutomatic();

  const std::string& path() const { return commandLinePath_; }
  bool running() const { return running_; }
  bool automatic() const { return autoClose_; }

 private:
  void closeWithCode(int code);

  std::string commandLinePath_;
  bool running_ = false;
  bool autoClose_ = false;
  int closeCode_ = -1;  // the quit value of OnClose; -1 until an end report sets it
};

// Where the job's reports go: its address is the user value of transcodingStart.
struct TranscodeReportBridge {
  CMainDlg* dialog = nullptr;
  std::unique_ptr<UIThreadExecutorWin> executor;
};
TranscodeReportBridge& reportBridge();
void onTranscodeReport(int32_t type, uint32_t value, void* user);

// Creates the dialog, runs the message loop and answers the exit code: 0 after a close request
// (or when the dialog cannot be made), 1 after Enter, 2 after Escape, 3 after a failed automatic
// run.
int Run(const std::string& commandLine, int showCommand);

// The entry: COM, common controls, the module object, the crash report, Run.
int transcoderMain(const std::string& commandLine, int showCommand);
