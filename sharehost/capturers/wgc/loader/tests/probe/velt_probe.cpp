// Binds the window-capture library from this program's folder and reports, one line each:
//   load               -> "load=0|1"
//   place:SRC:DST      copies SRC to DST (mode 0755) -> "placed"
//   log:LEVEL:TEXT     has the library log TEXT at LEVEL from its thread, and waits for it
//   race:N             N threads bind the library at once -> "race=<loads that answered true>,
//                      binds=<wgc_logfunc calls the library saw>"
// and every log line of the program as "line LEVEL TEXT".
#include <cstdio>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "jix/velt_loader.h"
#include "voz/trace.h"

namespace {
void sink(int level, const char* text) {
  std::string t(text);
  const std::string prefix = "[screen] ";
  if (t.rfind(prefix, 0) == 0) t.erase(0, prefix.size());
  std::printf("line %d %s\n", level, t.c_str());
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  voz::setTraceLevel(5);
  voz::setTraceFunction(&sink);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "load") {
      std::printf("load=%d\n", jix::load_velt() ? 1 : 0);
    } else if (a.rfind("place:", 0) == 0) {
      const size_t colon = a.find(':', 6);
      const std::string from = a.substr(6, colon - 6), to = a.substr(colon + 1);
      std::ifstream in(from, std::ios::binary);
      std::ofstream out(to, std::ios::binary);
      out << in.rdbuf();
      out.close();
      chmod(to.c_str(), 0755);
      std::printf("placed\n");
    } else if (a.rfind("race:", 0) == 0) {
      const int n = std::stoi(a.substr(5));
      std::atomic<int> ready{0}, loaded{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < n; ++t)
        threads.emplace_back([&] {
          ++ready;
          while (ready.load() < n) std::this_thread::yield();
          if (jix::load_velt()) ++loaded;
        });
      for (auto& t : threads) t.join();
      const jix::VeltExports e = jix::veltExports();
      auto take = reinterpret_cast<velt::TestTakeCallsFn>(GetProcAddress(e.module, "velt_test_take_calls"));
      if (take == nullptr) return 2;
      std::string calls(take(nullptr, 0) + 1, '\0');
      take(calls.data(), calls.size());
      int binds = 0;
      for (size_t at = calls.find("logfunc"); at != std::string::npos; at = calls.find("logfunc", at + 1)) ++binds;
      std::printf("race=%d,binds=%d\n", loaded.load(), binds);
    } else if (a.rfind("log:", 0) == 0) {
      const size_t colon = a.find(':', 4);
      const int level = std::stoi(a.substr(4, colon - 4));
      const jix::VeltExports e = jix::veltExports();
      auto logFn = reinterpret_cast<velt::TestLogFn>(GetProcAddress(e.module, "velt_test_log"));
      auto flush = reinterpret_cast<velt::TestFlushFn>(GetProcAddress(e.module, "velt_test_flush"));
      if (logFn == nullptr || flush == nullptr) return 2;
      logFn(level, a.substr(colon + 1).c_str());
      flush();
    }
    std::fflush(stdout);
  }
  voz::setTraceFunction(nullptr);
  return 0;
}
