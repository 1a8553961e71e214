// The `ukey` job: an emulated USB key, formatted by the USB-key library on first connection; an
// application file and a key/value item written and read back through the library's exports;
// then the key's volume checked with `fsck.fat -n` and listed with `mdir`. Exits non-zero when a
// step fails.
//
//   job_ukey [--keep DIR]     keep the key image in DIR instead of a temporary folder
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PlovkSkfUkey.h"
#include "key_emulator.h"
#include "qev/jobargs.h"
#include "qev/testsupport/namespace.h"
#include "qev/testsupport/temp_folder.h"
#include "qev/testsupport/tools.h"

extern char** environ;

namespace {

// The results; standard output itself carries the libraries' lines to standard error.
std::FILE* g_out = stdout;

namespace fs = std::filesystem;

int failed(const std::string& step) {
  std::fprintf(g_out, "ukey: FAILED: %s\n", step.c_str());
  return 1;
}

// Runs a program (no shell), found on PATH or in the system folders a user's PATH lacks (fsck.fat
// is in /usr/sbin), and prints its output, indented; its exit status, or -1 when it did not start.
int run(const std::vector<std::string>& argv, const char* package) {
  const std::string program = qev::testsupport::findTool(argv[0]);
  if (program.empty()) {
    std::fprintf(g_out, "    (%s)\n", qev::testsupport::missingTool(argv[0], package).c_str());
    return -1;
  }
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (rc != 0) {
    std::fprintf(g_out, "    (%s could not be started: %s)\n", argv[0].c_str(), std::strerror(rc));
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::fprintf(g_out, "    %s\n", out.substr(pos, end - pos).c_str());
    pos = end + 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The library's answer with its name.
std::string Answer(ULONG rv) {
  static const std::pair<ULONG, const char*> kNames[] = {
      {SAR_OK, "SAR_OK"},
      {SAR_FAIL, "SAR_FAIL"},
      {SAR_UNKNOWNERR, "SAR_UNKNOWNERR"},
      {SAR_NOTSUPPORTYETERR, "SAR_NOTSUPPORTYETERR"},
      {SAR_FILEERR, "SAR_FILEERR"},
      {SAR_INVALIDHANDLEERR, "SAR_INVALIDHANDLEERR"},
      {SAR_INVALIDPARAMERR, "SAR_INVALIDPARAMERR"},
      {SAR_NAMELENERR, "SAR_NAMELENERR"},
      {SAR_NOTINITIALIZEERR, "SAR_NOTINITIALIZEERR"},
      {SAR_BUFFER_TOO_SMALL, "SAR_BUFFER_TOO_SMALL"},
      {SAR_DEVICE_REMOVED, "SAR_DEVICE_REMOVED"},
      {SAR_PIN_INCORRECT, "SAR_PIN_INCORRECT"},
      {SAR_PIN_LOCKED, "SAR_PIN_LOCKED"},
      {SAR_APPLICATION_EXISTS, "SAR_APPLICATION_EXISTS"},
      {SAR_USER_NOT_LOGGED_IN, "SAR_USER_NOT_LOGGED_IN"},
      {SAR_APPLICATION_NOT_EXISTS, "SAR_APPLICATION_NOT_EXISTS"},
      {SAR_FILE_ALREADY_EXIST, "SAR_FILE_ALREADY_EXIST"},
      {SAR_NO_ROOM, "SAR_NO_ROOM"},
      {SAR_FILE_NOT_EXIST, "SAR_FILE_NOT_EXIST"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(rv));
  for (const auto& [code, name] : kNames)
    if (code == rv) return std::string(hex) + " (" + name + ")";
  return std::string(hex) + " (unknown)";
}

template <typename Fn>
Fn need(void* lib, const char* name) {
  auto f = reinterpret_cast<Fn>(dlsym(lib, name));
  if (!f) std::fprintf(g_out, "ukey: the library does not export %s\n", name);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keepArg;
  qev::jobargs::CommandLine cl("job_ukey",
                               "usage: job_ukey [--keep FOLDER]\n"
                               "  Formats an emulated USB key, writes and reads back a file and an item,\n"
                               "  checks the volume.\n"
                               "  --keep FOLDER   keep the key image (key_E.img) in FOLDER, made if missing,\n"
                               "                  instead of a temporary folder\n");
  cl.path("--keep", &keepArg, qev::jobargs::PathKind::kFolder);
  if (auto code = cl.parse(argc, argv)) return *code;
  g_out = qev::jobargs::TakeStdoutForResults();
  std::optional<fs::path> keep;
  if (!keepArg.empty()) keep = fs::absolute(keepArg);

  // A name space of its own unless the caller gave one (./run.sh does, and removes it).
  std::optional<qev::testsupport::Win32Namespace> names;
  if (const char* given = std::getenv("QEV_WIN32_NAMESPACE"); given == nullptr || *given == 0) names.emplace();
  qev::testsupport::TempFolder temp("qev-ukey-job-");
  const fs::path dir = keep ? *keep : temp.path();
  fs::create_directories(dir);
  // The library logs under the configuration folder: keep the job's log with the job.
  setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
  setenv("MTOOLS_SKIP_CHECK", "1", 1);

  const std::string image = (dir / "key_E.img").string();
  ukeydev::KeyConfig config;
  config.capacitySectors = 16384;  // 8 MiB data area
  if (!ukeydev::KeyImage::Create(image, config)) return failed("make the emulated key image " + image);
  setenv("QEV_UKEY_DRIVES", ("E:removable=" + image).c_str(), 1);
  std::fprintf(g_out, "ukey: emulated key E: with a blank 8 MiB data area in %s\n", image.c_str());

  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  void* lib = dlopen((here / "libPlovkSkfUkey.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return failed(std::string("load libPlovkSkfUkey.so: ") + dlerror());
  auto enumDev = need<decltype(&SKF_EnumDev)>(lib, "SKF_EnumDev");
  auto connect = need<decltype(&SKF_ConnectDev)>(lib, "SKF_ConnectDev");
  auto disconnect = need<decltype(&SKF_DisConnectDev)>(lib, "SKF_DisConnectDev");
  auto createApp = need<decltype(&SKF_CreateApplication)>(lib, "SKF_CreateApplication");
  auto closeApp = need<decltype(&SKF_CloseApplication)>(lib, "SKF_CloseApplication");
  auto createFile = need<decltype(&SKF_CreateFile)>(lib, "SKF_CreateFile");
  auto writeFile = need<decltype(&SKF_WriteFile)>(lib, "SKF_WriteFile");
  auto readFile = need<decltype(&SKF_ReadFile)>(lib, "SKF_ReadFile");
  auto saveInfo = need<decltype(&SKF_SaveDynamicInfo)>(lib, "SKF_SaveDynamicInfo");
  auto getInfo = need<decltype(&SKF_GetDynamicInfo)>(lib, "SKF_GetDynamicInfo");
  if (!enumDev || !connect || !disconnect || !createApp || !closeApp || !createFile || !writeFile || !readFile ||
      !saveInfo || !getInfo)
    return failed("find the library's exports");
  std::fprintf(g_out, "ukey: libPlovkSkfUkey.so loaded from %s\n", here.c_str());

  char list[256] = {};
  ULONG size = sizeof list;
  if (enumDev(1, list, &size) != SAR_OK || std::strcmp(list, "E:") != 0)
    return failed("SKF_EnumDev lists E: (got \"" + std::string(list) + "\")");
  std::fprintf(g_out, "ukey: SKF_EnumDev: %s\n", list);

  char devName[] = "E:";
  DEVHANDLE dev = nullptr;
  if (ULONG rv = connect(devName, &dev); rv != SAR_OK) return failed("SKF_ConnectDev E: answered " + Answer(rv));
  std::fprintf(g_out, "ukey: SKF_ConnectDev E: (the blank volume is formatted FAT on first connection)\n");

  char appName[] = "qevjob", pin[] = "111111";
  HAPPLICATION app = nullptr;
  if (ULONG rv = createApp(dev, appName, pin, 10, pin, 10, 0xFF, &app); rv != SAR_OK)
    return failed("SKF_CreateApplication answered " + Answer(rv));
  char fileName[] = "notes.txt";
  const std::string text = "written by the ukey job";
  if (createFile(app, fileName, 0, 0xFF, 0xFF) != SAR_OK ||
      writeFile(app, fileName, 0, reinterpret_cast<BYTE*>(const_cast<char*>(text.data())),
                static_cast<ULONG>(text.size())) != SAR_OK)
    return failed("write the file notes.txt");
  BYTE back[128] = {};
  ULONG got = 0;
  if (readFile(app, fileName, 0, sizeof back, back, &got) != SAR_OK ||
      std::string(reinterpret_cast<char*>(back), got) != text)
    return failed("read notes.txt back");
  std::fprintf(g_out, "ukey: application \"qevjob\": file notes.txt written and read back: \"%s\"\n", text.c_str());

  std::string key = "greeting", value = "hello from the ukey job";
  if (saveInfo(dev, reinterpret_cast<BYTE*>(key.data()), static_cast<ULONG>(key.size()),
               reinterpret_cast<BYTE*>(value.data()), static_cast<ULONG>(value.size())) != SAR_OK)
    return failed("SKF_SaveDynamicInfo greeting");
  BYTE stored[256] = {};
  if (getInfo(dev, reinterpret_cast<BYTE*>(key.data()), static_cast<ULONG>(key.size()), stored) != SAR_OK ||
      std::string(reinterpret_cast<char*>(stored)) != value)
    return failed("SKF_GetDynamicInfo greeting");
  std::fprintf(g_out, "ukey: item %s=\"%s\" saved and read back\n", key.c_str(), value.c_str());
  closeApp(app);
  if (disconnect(dev) != SAR_OK) return failed("SKF_DisConnectDev");
  std::fprintf(g_out, "ukey: disconnected\n");

  std::fprintf(g_out, "ukey: fsck.fat -n %s\n", image.c_str());
  if (int rc = run({"fsck.fat", "-n", image}, "dosfstools"); rc != 0)
    return failed(rc < 0 ? std::string("fsck.fat did not run") : "fsck.fat -n exited with " + std::to_string(rc));
  std::fprintf(g_out, "ukey: mdir -/ -i %s ::\n", image.c_str());
  if (int rc = run({"mdir", "-/", "-i", image, "::"}, "mtools"); rc != 0)
    return failed(rc < 0 ? std::string("mdir did not run") : "mdir exited with " + std::to_string(rc));
  std::fprintf(g_out, "ukey: done\n");
  return 0;
}
