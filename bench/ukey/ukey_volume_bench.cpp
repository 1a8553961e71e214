// Writes and reads one file on an emulated key's FAT volume through the library's SKF file
// exports (FAT module, SK sector transfers, key commands, emulated firmware), and the same bytes
// with plain pwrite/pread to a file in the same folder, in the same run; prints the ratio.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PlovkSkfUkey.h"
#include "key_emulator.h"
#include "ukey_config.h"
#include "ukey_main.h"

namespace fs = std::filesystem;

namespace {

size_t g_size = 1 << 20;
fs::path g_dir;
HAPPLICATION g_app = nullptr;
DEVHANDLE g_dev = nullptr;
int g_plain = -1;
char g_file[] = "bench.bin";

bool Setup() {
  g_dir = fs::temp_directory_path() / ("bench_ukey_" + std::to_string(getpid()));
  fs::create_directories(g_dir / "config");
  std::string bin = fs::canonical("/proc/self/exe").parent_path().string();
  setenv("XDG_CONFIG_HOME", (g_dir / "config").c_str(), 1);
  setenv("QEV_WIN32_NAMESPACE", ("bench" + std::to_string(getpid())).c_str(), 1);
  setenv("PLOVK_UKEY_VENDOR_LIB", (bin + "/libSKF_usb.so").c_str(), 1);
  std::string img = (g_dir / "key.img").string();
  ukeydev::KeyConfig cfg;
  cfg.capacitySectors = 262144;  // 128 MiB
  if (!ukeydev::KeyImage::Create(img, cfg)) return false;
  setenv("QEV_UKEY_DRIVES", ("E:removable=" + img).c_str(), 1);
  ukey::ReloadSettingsForTest();
  ukey::ProcessAttach();
  ULONG size = 0;
  char name[] = "E:", app[] = "bench", pin[] = "111111";
  if (SKF_EnumDev(1, nullptr, &size) != SAR_OK) return false;
  if (SKF_ConnectDev(name, &g_dev) != SAR_OK) return false;
  if (SKF_CreateApplication(g_dev, app, pin, 10, pin, 10, 0xFF, &g_app) != SAR_OK) return false;
  if (SKF_CreateFile(g_app, g_file, 0, 0xFF, 0xFF) != SAR_OK) return false;
  g_plain = open((g_dir / "plain.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  return g_plain >= 0;
}

void Teardown() {
  if (g_dev) SKF_DisConnectDev(g_dev);
  if (g_plain >= 0) close(g_plain);
  ukey::ProcessDetach();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

using Clock = std::chrono::steady_clock;

// Each iteration does the key-volume operation and the plain one; both times are reported.
void Report(benchmark::State& state, const char* what, double keySec, double plainSec) {
  double bytes = static_cast<double>(g_size) * static_cast<double>(state.iterations());
  state.counters["key_MBps"] = bytes / keySec / 1e6;
  state.counters["plain_MBps"] = bytes / plainSec / 1e6;
  state.counters["plain_over_key"] = keySec / plainSec;
  std::printf("%s of %zu bytes: key volume %.1f MB/s, plain file %.1f MB/s, plain/key ratio %.1f\n", what, g_size,
              bytes / keySec / 1e6, bytes / plainSec / 1e6, keySec / plainSec);
}

void BM_WriteFile(benchmark::State& state) {
  std::vector<BYTE> buf(g_size, 0xA5);
  double keySec = 0, plainSec = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (SKF_WriteFile(g_app, g_file, 0, buf.data(), static_cast<ULONG>(buf.size())) != SAR_OK) {
      state.SkipWithError("SKF_WriteFile failed");
      return;
    }
    auto t1 = Clock::now();
    if (pwrite(g_plain, buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) {
      state.SkipWithError("pwrite failed");
      return;
    }
    auto t2 = Clock::now();
    keySec += std::chrono::duration<double>(t1 - t0).count();
    plainSec += std::chrono::duration<double>(t2 - t1).count();
  }
  Report(state, "write", keySec, plainSec);
}

void BM_ReadFile(benchmark::State& state) {
  std::vector<BYTE> buf(g_size);
  double keySec = 0, plainSec = 0;
  for (auto _ : state) {
    ULONG len = 0;
    auto t0 = Clock::now();
    if (SKF_ReadFile(g_app, g_file, 0, static_cast<ULONG>(buf.size()), buf.data(), &len) != SAR_OK || len != buf.size()) {
      state.SkipWithError("SKF_ReadFile failed");
      return;
    }
    auto t1 = Clock::now();
    if (pread(g_plain, buf.data(), buf.size(), 0) != static_cast<ssize_t>(buf.size())) {
      state.SkipWithError("pread failed");
      return;
    }
    auto t2 = Clock::now();
    keySec += std::chrono::duration<double>(t1 - t0).count();
    plainSec += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(buf.data());
  }
  Report(state, "read", keySec, plainSec);
}

BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; i++) {
    if (std::strncmp(argv[i], "--size=", 7) == 0) g_size = std::strtoul(argv[i] + 7, nullptr, 10);
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  qev::bench::Initialize(&n, args.data());
  if (!Setup()) {
    std::fprintf(stderr, "key volume set-up failed\n");
    Teardown();
    return 1;
  }
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  Teardown();
  return rc;
}
