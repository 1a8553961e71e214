#include "app/crash_report.h"

#include <json/json.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/app_base_info.h"
#include "app/crash_handler.h"
#include "app/http_request.h"
#include "app/outside_meeting_setting.h"
#include "app/proxy_setting.h"
#include "app/system_info.h"
#include "helpers/log.h"
#include "helpers/text.h"
#include "helpers/zip.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kSizeLimit = 104857600;

std::atomic<client::StatsEventFn> g_stats{nullptr};
std::atomic<client::CrashDialogRunner> g_dialogRunner{nullptr};

// The text of the system's last error: errno here.
std::string LastError() { return std::to_string(errno); }

unsigned ShowExceptionWnd() {
  qevExceptionWnd wnd;
  if (wnd.Create(nullptr, _T("qevExceptionWnd"), WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                 WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_WINDOWEDGE) == nullptr)
    return client::kCrashNoRestart;
  return wnd.ShowModal();
}

std::string NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UInt64ToString(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000));
}

}  // namespace

void client::SetCrashStatsEvent(StatsEventFn fn) { g_stats.store(fn); }
void client::SetCrashDialogRunner(CrashDialogRunner runner) { g_dialogRunner.store(runner); }
unsigned client::RunCrashDialog() {
  CrashReportReachedDialog();
  if (CrashDialogRunner r = g_dialogRunner.load()) return r();
  return ShowExceptionWnd();
}
void client::InstallCrashReport() { SetCrashReporter(&UploadCrashReport); }

bool qevExceptionHandler::CheckSendState(const std::string& reply) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(reply);
  bool parsed = false;
  try {
    parsed = Json::parseFromStream(builder, in, &root, &errors);
  } catch (const Json::Exception&) {  // nested too deep
  }
  if (parsed && !root.isNull()) {
    return !root.isObject() || root.get("code", Json::Value()).isNull();
  }
  qevlog::Write(qevlog::error, "static bool qevExceptionHandler::CheckSendState(const std::string&)", __LINE__,
                "parse json error");
  return false;
}

bool CopyFileLimited(const std::string& source, const std::string& target, bool withLimit) {
  if (withLimit) {
    std::ifstream in(source, std::ios::binary | std::ios::ate);
    if (in && static_cast<std::uintmax_t>(in.tellg()) > kSizeLimit) return false;
  }
  std::error_code ec;
  // Links are not followed: a planted link at the source or target copies nothing.
  if (fs::is_symlink(fs::symlink_status(source, ec)) || fs::is_symlink(fs::symlink_status(target, ec))) {
    errno = ELOOP;
    return false;
  }
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec)) {
    errno = ec.value();
    return false;
  }
  // Kept with the source's last-write time so the recent-files packer still takes it.
  fs::last_write_time(target, fs::last_write_time(source, ec), ec);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
  return true;
}

std::string CopyLatestFileToCrashDir(const std::string& sourceDir, const std::string& stagingDir,
                                     const std::string& pattern) {
  std::string name;
  if (AppBaseInfo::GetInstance().FindLastestFile(name, pattern)) {
    const std::string target = stagingDir + "/" + name;
    if (CopyFileLimited(sourceDir + "/" + name, target, false)) return target;
  }
  qevlog::Write(qevlog::error, "CopyLatestFileToCrashDir", __LINE__, "copy latest file error :" + LastError());
  return {};
}

bool PackCrashFiles(const std::string& logRoot, const std::string& archiveName, const std::string& dumpName) {
  const std::string staging = logRoot + "/crash";
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(staging, ec))) {
    for (const auto& e : fs::directory_iterator(staging, ec)) fs::remove(e.path(), ec);
  } else {
    fs::remove(staging, ec);  // a file or link in its place
    ::mkdir(staging.c_str(), 0700);
  }
  std::vector<std::string> kept;
  auto keep = [&](const std::string& p) {
    if (!p.empty()) kept.push_back(p);
  };
  keep(CopyLatestFileToCrashDir(logRoot + "/meeting", staging, logRoot + "/meeting/meeting*"));
  keep(CopyLatestFileToCrashDir(logRoot + "/qevsdk", staging, logRoot + "/qevsdk/qevsdk*"));
  const std::string dump = dumpName + ".dmp";
  if (CopyFileLimited(logRoot + "/" + dump, staging + "/" + dump, false)) keep(staging + "/" + dump);
  std::string engineName;
  const std::string engine = AppBaseInfo::GetInstance().GetLatestEngineLogPath(engineName);
  if (!engine.empty() && CopyFileLimited(engine, staging + "/" + engineName, true)) keep(staging + "/" + engineName);
  const bool zipped = ZipRecentLogs(logRoot, "crash", archiveName);
  for (const auto& p : kept) fs::remove(p, ec);
  fs::remove(staging, ec);
  return zipped;
}

void UploadCrashReport(const std::wstring& dumpName) {
  if (client::StatsEventFn stats = g_stats.load()) stats("error", "crash_error_code", -1);

  CrashServerEntry entry;
  for (const auto& e : AppBaseInfo::GetInstance().GetCrashServers()) {
    if (e.status == "enable") {
      entry = e;
      break;
    }
  }
  AppBaseInfo& info = AppBaseInfo::GetInstance();
  const std::string version = info.GetVersionBit();
  HttpRequest::Form form;
  form.emplace("prod", "halvora2.0");
  form.emplace("ver", version);

  const std::string dump = UnicodeToAnsi(dumpName);
  char archive[260] = {};
  std::snprintf(archive, sizeof archive, "%s.zip", dump.c_str());
  const std::string logRoot = UnicodeToUtf8(info.GetLogDir());
  PackCrashFiles(logRoot, archive, dump);
  // The archive by its full path: nothing here depends on the process's current folder.
  const std::string archivePath = logRoot + "/" + archive;

  const std::string time = NowMs();
  const std::string system = GetWindowsVersionName();
  MD5 md5("halvora#user#" + time + "#WIN#" + version + "#HALVORA2.0#" + system + "#" + entry.appSecretKey);
  form.emplace("QEV-SUPPORT-CID", "halvora");
  form.emplace("QEV-SUPPORT-LEVEL", "ERROR");
  form.emplace("QEV-SUPPORT-NID", "user");
  form.emplace("QEV-SUPPORT-PLATFORM", "WIN");
  form.emplace("QEV-SUPPORT-PRODUCT", "HALVORA2.0");
  form.emplace("QEV-SUPPORT-SYSVERSION", system);
  form.emplace("QEV-SUPPORT-TIME", time);
  form.emplace("QEV-SUPPORT-TOKEN", md5.ToString());
  form.emplace("QEV-SUPPORT-TYPE", "LOG");
  form.emplace("QEV-SUPPORT-VERSION", version);
  form.emplace("upload_file_log", archivePath);

  {
    HttpRequest request;
    if (std::shared_ptr<ProxyInfo> proxy = qevProxySetting::GetInstance()->GetCurrentProxy()) request.SetProxy(*proxy);
    for (const auto& base : entry.urls) {
      const std::string reply = request.postRequestMultipartFormData(base + "/log/file/upload", form, {}, 30, 30);
      if (qevExceptionHandler::CheckSendState(reply)) break;
    }
  }

  if (HANDLE mapping = client::CrashShareMemoryHandle()) CloseHandle(mapping);

  if (client::RunCrashDialog() == client::kCrashRestart) {
    qevProxySetting::GetInstance()->CloseDataBase();
    qevOutsideMeetingSetting::GetInstance()->CloseDataBase();
    ShellOpenFile(client::CrashExecutablePath());
  }
  std::error_code ec;
  fs::remove(archivePath, ec);
}
