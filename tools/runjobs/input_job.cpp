// The `input` job: the remote-input host under its parent on a private Xvfb display. Moves the
// pointer, clicks and types through OrvoFenn's command channel and prints what the X server saw.
// Exits non-zero when a step fails.
//
//   job_input
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fenn_parent.h"
#include "qev/jobargs.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/namespace.h"
#include "x_display.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// The results; standard output itself carries the libraries' lines to standard error.
std::FILE* g_out = stdout;

using namespace std::chrono_literals;

constexpr int kWinX = 100, kWinY = 100, kWinW = 400, kWinH = 300;

int failed(const char* step) {
  std::fprintf(g_out, "input: FAILED: %s\n", step);
  return 1;
}

std::string keyName(XEvent e) {
  char text[8] = {};
  KeySym sym = NoSymbol;
  XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
  const char* name = XKeysymToString(sym);
  return name ? name : "?";
}

}  // namespace

int main(int argc, char** argv) {
  qev::jobargs::CommandLine cl("job_input",
                               "usage: job_input\n"
                               "  The remote-input host on a private Xvfb: moves the pointer, clicks, types;\n"
                               "  prints what X saw.\n");
  if (auto code = cl.parse(argc, argv)) return *code;
  g_out = qev::jobargs::TakeStdoutForResults();
  // A name space of its own unless the caller gave one (./run.sh does, and removes it).
  std::optional<qev::testsupport::Win32Namespace> names;
  if (const char* given = std::getenv("QEV_WIN32_NAMESPACE"); given == nullptr || *given == 0) names.emplace();
  qev::testsupport::Xvfb server;
  if (!server.start(1024, 768)) return failed(("private display: " + server.why()).c_str());
  std::fprintf(g_out, "input: private Xvfb on %s (1024x768)\n", server.display().c_str());

  fenn::testing::TestWindow window;
  if (!window.open(server.display(), kWinX, kWinY, kWinW, kWinH)) return failed("a window on the display");
  std::fprintf(g_out, "input: window at %d,%d size %dx%d has the keyboard focus\n", kWinX, kWinY, kWinW, kWinH);

  fenn::testing::FennParent::Options o;
  o.log = false;
  o.display = server.display();
  fenn::testing::FennParent parent(o);
  parent.spawn();
  std::fprintf(g_out, "input: OrvoFenn started (pid %d)\n", static_cast<int>(parent.pid()));
  if (!parent.initClient(static_cast<int32_t>(getpid())) || !parent.waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 20s))
    return failed("handshake with OrvoFenn");
  std::fprintf(g_out, "input: handshake done (OnInitConfirm)\n");

  // Pointer move.
  if (!parent.mouse(4, 0, 250.0f, 180.0f)) return failed("send a pointer move");
  bool moved = false;
  for (auto end = std::chrono::steady_clock::now() + 20s; !moved && std::chrono::steady_clock::now() < end;) {
    int x = -1, y = -1;
    moved = window.pointer(x, y) && x == 250 && y == 180;
    if (!moved) usleep(20000);
  }
  if (!moved) return failed("pointer move to 250,180");
  std::fprintf(g_out, "input: X server: pointer at 250,180\n");

  // Left click inside the window.
  if (!parent.mouse(1, 1, kWinX + 40.0f, kWinY + 30.0f)) return failed("send a click");
  for (int type : {ButtonPress, ButtonRelease}) {
    auto e = window.waitEvent([type](const XEvent& ev) { return ev.type == type; }, 20s);
    if (!e) return failed("the click at 140,130");
    std::fprintf(g_out, "input: X server: %s button %u at %d,%d in the window\n",
                type == ButtonPress ? "ButtonPress" : "ButtonRelease", e->xbutton.button, e->xbutton.x,
                e->xbutton.y);
  }

  // Typing "Qev": Q with Shift, then e and v.
  struct Stroke {
    int vk;
    int modifiers;
  };
  std::string typed;
  for (Stroke s : {Stroke{'Q', 0x02}, Stroke{'E', 0}, Stroke{'V', 0}}) {
    if (!parent.key(1, s.vk, s.modifiers)) return failed("send a key");
    const KeyCode code = XKeysymToKeycode(window.display(), XK_a + (s.vk - 'A'));
    auto press = window.waitEvent([code](const XEvent& e) { return e.type == KeyPress && e.xkey.keycode == code; }, 20s);
    if (!press) return failed("a key press");
    const std::string name = keyName(*press);
    std::fprintf(g_out, "input: X server: KeyPress %s%s\n", name.c_str(), (press->xkey.state & ShiftMask) ? " (Shift)" : "");
    typed += name;
    if (!window.waitEvent([code](const XEvent& e) { return e.type == KeyRelease && e.xkey.keycode == code; }, 20s))
      return failed("a key release");
  }
  if (typed != "Qev") return failed(("typed text: " + typed).c_str());
  std::fprintf(g_out, "input: typed \"%s\"\n", typed.c_str());

  parent.send(fenn::ipc::kInputCmdTerminate);
  const auto code = parent.waitExit(20s);
  if (code != std::optional<int>(0)) return failed("OrvoFenn exit after Terminate");
  std::fprintf(g_out, "input: OrvoFenn ended with 0; done\n");
  return 0;
}
