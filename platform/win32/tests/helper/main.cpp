// Helper program for the two-process tests of the Win32 stand-in: each command does one thing
// with a named object and answers through its exit code (0 = as expected).
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

DWORD* g_crashView = nullptr;

// Tells the test that this process is in position: releases the semaphore "<name>_ready".
void ready(const std::string& name) {
  HANDLE sem = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, (name + "_ready").c_str());
  if (!sem) {
    std::fprintf(stderr, "helper: no ready semaphore for %s (%u)\n", name.c_str(), GetLastError());
    std::exit(90);
  }
  ReleaseSemaphore(sem, 1, nullptr);
  CloseHandle(sem);
}

// Window calls made while the process exits (after the main thread's thread-local state ended):
// each must fail or succeed cleanly; an unexpected answer ends the process with code 3.
HWND g_exitWnd = nullptr;
UINT_PTR g_exitThreadTimer = 0;

void expectAtExit(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "helper: at exit, %s (error %u)\n", what, GetLastError());
    std::fflush(stderr);
    _exit(3);
  }
}

void windowCallsAtExit() {
  expectAtExit(!KillTimer(g_exitWnd, 1), "KillTimer on a gone window succeeded");
  expectAtExit(!KillTimer(nullptr, g_exitThreadTimer), "KillTimer of a gone thread timer succeeded");
  expectAtExit(!PostMessageA(g_exitWnd, WM_USER, 0, 0), "PostMessage to a gone window succeeded");
  expectAtExit(!DestroyWindow(g_exitWnd) && GetLastError() == ERROR_INVALID_WINDOW_HANDLE,
               "DestroyWindow of a gone window");
  MSG msg;
  expectAtExit(!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), "PeekMessage found a message");
  // A window made this late still works and goes cleanly (the class again for the second run).
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QevExitClass";
  RegisterClassA(&wc);
  HWND late = CreateWindowExA(0, "QevExitClass", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  expectAtExit(late != nullptr, "CreateWindowEx");
  expectAtExit(SetTimer(late, 2, 1000, nullptr) != 0 && KillTimer(late, 2), "SetTimer/KillTimer");
  expectAtExit(DestroyWindow(late), "DestroyWindow of a late window");
  expectAtExit(UnregisterClassA("QevExitClass", GetModuleHandleA(nullptr)), "UnregisterClassA");
}

struct ExitCaller {
  ~ExitCaller() {
    if (g_exitWnd != nullptr) windowCallsAtExit();
  }
} g_exitCaller;

[[noreturn]] void sleepForever() {
  for (;;) Sleep(INFINITE);
}

int usage() {
  std::fprintf(stderr, "helper: bad arguments\n");
  return 99;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];

  if (cmd == "exit" && argc == 3) return std::atoi(argv[2]);

  if (cmd == "sleep") sleepForever();

  // window-calls-at-exit: leaves a window and timers of the main thread for an atexit handler and
  // a static destructor to take down.
  if (cmd == "window-calls-at-exit") {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QevExitClass";
    if (!RegisterClassA(&wc)) return 2;
    g_exitWnd = CreateWindowExA(0, "QevExitClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    if (!g_exitWnd || !SetTimer(g_exitWnd, 1, 1000, nullptr)) return 2;
    g_exitThreadTimer = SetTimer(nullptr, 0, 1000, nullptr);
    if (!g_exitThreadTimer || !PostMessageA(g_exitWnd, WM_USER, 0, 0)) return 2;
    std::atexit(windowCallsAtExit);
    return 0;
  }

  // wait-event NAME TIMEOUT: 0 signalled, 1 timed out, 2 no such event.
  if (cmd == "wait-event" && argc == 4) {
    HANDLE ev = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!ev) return 2;
    ready(argv[2]);
    const DWORD r = WaitForSingleObject(ev, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    CloseHandle(ev);
    return r == WAIT_OBJECT_0 ? 0 : r == WAIT_TIMEOUT ? 1 : 3;
  }

  // check-event NAME: 0 signalled, 1 not signalled, 2 no such event.
  if (cmd == "check-event" && argc == 3) {
    HANDLE ev = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (!ev) return 2;
    const DWORD r = WaitForSingleObject(ev, 0);
    CloseHandle(ev);
    return r == WAIT_OBJECT_0 ? 0 : 1;
  }

  // set-event NAME: 0 done, 2 no such event.
  if (cmd == "set-event" && argc == 3) {
    HANDLE ev = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!ev) return 2;
    SetEvent(ev);
    CloseHandle(ev);
    return 0;
  }

  // hold event|mapping NAME [noclose]: keeps a handle until the event "<NAME>_quit" is set; with
  // noclose it then exits without closing anything.
  if (cmd == "hold" && (argc == 4 || argc == 5)) {
    const std::string kind = argv[2], name = argv[3];
    HANDLE h = kind == "event" ? OpenEventA(SYNCHRONIZE, FALSE, name.c_str())
                               : OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (!h) return 2;
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, (name + "_quit").c_str());
    ready(name);
    if (!quit) sleepForever();  // killed by the test
    WaitForSingleObject(quit, INFINITE);
    if (argc == 5) return 0;
    CloseHandle(quit);
    CloseHandle(h);
    return 0;
  }

  // map-rw NAME EXPECT REPLY: the mapping starts with EXPECT (0) or not (1); REPLY is written at
  // offset 1024. 2: no such mapping.
  if (cmd == "map-rw" && argc == 5) {
    HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    if (!m) return 2;
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 3;
    const bool same = std::strcmp(view, argv[3]) == 0;
    std::strcpy(view + 1024, argv[4]);
    UnmapViewOfFile(view);
    CloseHandle(m);
    return same ? 0 : 1;
  }

  // own-mutex NAME: takes the machine-wide mutex and keeps it until killed.
  if (cmd == "own-mutex" && argc == 3) {
    HANDLE mu = CreateMutexA(nullptr, FALSE, argv[2]);
    if (!mu) return 2;
    if (WaitForSingleObject(mu, INFINITE) != WAIT_OBJECT_0) return 3;
    ready(argv[2]);
    sleepForever();
  }

  // job-owner NAME: starts "sleep" as a member of a kill-on-close job, writes its pid at the start
  // of the mapping NAME, and waits to be killed.
  if (cmd == "job-owner" && argc == 3) {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return 2;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) return 3;
    std::string line = "\"" + std::string(argv[0]) + "\" sleep";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      return 4;
    }
    if (!AssignProcessToJobObject(job, pi.hProcess)) return 5;
    HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    if (!m) return 6;
    auto* view = static_cast<DWORD*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 7;
    *view = pi.dwProcessId;
    ready(argv[2]);
    sleepForever();
  }

  // window NAME: makes a window (WM_USER + 1 answers wParam + lParam; WM_COPYDATA answers
  // dwData * 100000 + cbData * 1000 + the sum of its bytes mod 1000; WM_CLOSE ends the process),
  // writes its handle in decimal into the mapping NAME and pumps messages.
  if (cmd == "window" && argc == 3) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"QevCrossProcess";
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_USER + 1) return static_cast<LRESULT>(wp) + lp;
      if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        unsigned sum = 0;
        for (DWORD i = 0; i < cds->cbData; ++i) sum += static_cast<const unsigned char*>(cds->lpData)[i];
        return static_cast<LRESULT>(cds->dwData * 100000 + cds->cbData * 1000 + sum % 1000);
      }
      if (msg == WM_CLOSE) {
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProcW(h, msg, wp, lp);
    };
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, L"QevCrossProcess", L"cross", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    if (!m || !w) return 2;
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::snprintf(view, 32, "%llu", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)));
    ready(argv[2]);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
  }

  // counting-window NAME: makes a window that counts the WM_USER + 1 it gets, writes its handle in
  // decimal into the mapping NAME and pumps messages until the event "<NAME>_done" is set; then
  // handles what is queued and exits with the count.
  if (cmd == "counting-window" && argc == 3) {
    static int calls = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"QevCountingWindow";
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == WM_USER + 1) return ++calls;
      return DefWindowProcW(h, msg, wp, lp);
    };
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, L"QevCountingWindow", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    HANDLE done = OpenEventA(SYNCHRONIZE, FALSE, (std::string(argv[2]) + "_done").c_str());
    if (!m || !w || !done) return 200;
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::snprintf(view, 32, "%llu", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(w)));
    ready(argv[2]);
    MSG msg;
    for (;;) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return calls;
  }

  // args NAME ARG...: writes the arguments it got, one per line, into the mapping NAME.
  if (cmd == "args" && argc >= 3) {
    HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    if (!m) return 2;
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 3;
    std::string all;
    for (int i = 3; i < argc; ++i) all += std::string(argv[i]) + "\n";
    std::memcpy(view, all.c_str(), all.size() + 1);
    return 0;
  }

  // crash NAME: installs an unhandled-exception filter that writes the exception code at the start
  // of the mapping NAME, then faults.
  if (cmd == "crash" && argc == 3) {
    HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    if (!m) return 2;
    g_crashView = static_cast<DWORD*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter([](PEXCEPTION_POINTERS p) -> LONG {
      g_crashView[0] = p->ExceptionRecord->ExceptionCode;
      g_crashView[1] = p->ContextRecord->ucontext != nullptr;
      return EXCEPTION_EXECUTE_HANDLER;
    });
    raise(SIGSEGV);
    return 0;  // not reached
  }

  return usage();
}
