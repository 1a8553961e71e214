// The crash report run by the crash handler's report thread: a statistics event, the newest logs
// and the dump packed into a zip in the log folder, the zip uploaded to the first enabled crash
// server, the single-instance mapping released and the crash dialog, which may start the program
// again. The archive is deleted afterwards whatever the user chose.
//
// Threading: the report thread only; it uses its own request object and copies of the page facts.
#pragma once

#include <string>

#include <duilib/UIBase.h>
#include <duilib/UIContainer.h>

// The report (registered with client::SetCrashReporter by InstallCrashReport).
void UploadCrashReport(const std::wstring& dumpName);
// Stages the newest application and SDK logs, the dump (<logRoot>/<dumpName>.dmp) and the newest
// engine log (at most 100 MiB) in <logRoot>/crash, packs that folder into <logRoot>/<archiveName>
// and removes the staged copies; the zip's result.
bool PackCrashFiles(const std::string& logRoot, const std::string& archiveName, const std::string& dumpName);
// The newest file of pattern (a folder and a mask) copied to stagingDir; the copy's path or empty.
std::string CopyLatestFileToCrashDir(const std::string& sourceDir, const std::string& stagingDir,
                                     const std::string& pattern);
// Copies source over target; withLimit refuses a source above 100 MiB.
bool CopyFileLimited(const std::string& source, const std::string& target, bool withLimit);

class qevExceptionHandler {
 public:
  // A reply is accepted when it is JSON, not null, and has no "code" member (or a null one).
  static bool CheckSendState(const std::string& reply);
};

namespace client {
// Registers UploadCrashReport with the crash handler.
void InstallCrashReport();
// The meeting SDK's statistics call (the program hands in the SDK's SetStatsEvent).
using StatsEventFn = void (*)(const char* event, const char* field, int value);
void SetCrashStatsEvent(StatsEventFn fn);
// Runs the crash dialog and answers its result (1 restart, 28444 not); the default shows
// qevExceptionWnd modally. Tests replace it.
using CrashDialogRunner = unsigned (*)();
void SetCrashDialogRunner(CrashDialogRunner runner);
unsigned RunCrashDialog();
constexpr unsigned kCrashRestart = 1;
constexpr unsigned kCrashNoRestart = 28444;
}  // namespace client

// A vertical layout whose border is a soft shadow: rings from "startcolor" to "endcolor"
// (AARRGGBB) inside the border, then the border itself.
class SharderLayout : public DuiLib::CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return _T("SharderLayout"); }
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  void PaintBorder(DuiLib::ICanvasUI& canvas) override;
  DWORD StartColor() const { return start_; }
  DWORD EndColor() const { return end_; }

 private:
  DWORD start_ = 0;
  DWORD end_ = 0;
};

// The crash dialog: "btn_close" ends it with 1, "btn_cancel" and "btn_cancel1" with 28444.
class qevExceptionWnd : public DuiLib::WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override { return _T("qevExceptionWnd"); }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void InitWindow() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR className) override;

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return _T(""); }
  DuiLib::CDuiString GetSkinFile() override;

 private:
  DuiLib::CControlUI* close_ = nullptr;
  DuiLib::CControlUI* cancel_ = nullptr;
  DuiLib::CControlUI* cancel1_ = nullptr;
};
