// qev_xfixture: opens top-level X windows from a description and obeys commands on standard input,
// so display tests have real windows of known pixels in another process.
//
//   qev_xfixture [-display :N] WINDOW...
//   WINDOW: name=ID,rect=X,Y,W,H[,class=C][,title=T][,color=RRGGBB][,gradient=1][,unmapped=1]
//           [,shape=X:Y:W:H/X:Y:W:H...]   the bounding shape: rectangles in window coordinates
//
// A solid window is its background colour; a gradient window's pixel (x, y) is
// 0x00RRGGBB = ((y & 0xFF) << 16) | ((x & 0xFF) << 8) | 0x40. Both are the server's own background
// painting, so every mapped pixel is right as soon as the request is done. Each window carries
// WM_CLASS (instance and class C), WM_NAME T and _NET_WM_PID of this process.
//
//   qev_xfixture [-display :N] -open TARGET
// A program that opens a document: one window titled "<last part of TARGET> - Fixture" that stays
// until the process is ended (standard input is not read).
//
// Commands, one per line: move ID X Y | resize ID W H | map ID | unmap ID | raise ID | focus ID |
// iconify ID | maximize ID | restore ID | close ID | quit. The display has no window manager, so
// these do its part: iconify sets WM_STATE Iconic and _NET_WM_STATE_HIDDEN and unmaps the window;
// maximize sets both _NET_WM_STATE maximised atoms, then gives the window the whole screen; restore
// clears the state (WM_STATE Normal), maps the window and gives a maximised one its size back. After start-up it prints "ready" and after each command "ok" (or "error <why>"), each
// once the server has done the work.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Spec {
  std::string name;
  int x = 0, y = 0, w = 100, h = 100;
  std::string cls = "QevFixture";
  std::string title;
  unsigned long color = 0xFFFFFF;
  bool gradient = false;
  bool mapped = true;
  std::vector<XRectangle> shape;
};

bool parseShape(const std::string& text, std::vector<XRectangle>& out) {
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, '/')) {
    int x, y, w, h;
    if (std::sscanf(part.c_str(), "%d:%d:%d:%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) return false;
    out.push_back(XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                             static_cast<unsigned short>(h)});
  }
  return !out.empty();
}

bool parse(const std::string& text, Spec& s) {
  std::stringstream in(text);
  std::string field;
  bool haveRect = false;
  while (std::getline(in, field, ',')) {
    const auto eq = field.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "name") {
      s.name = value;
    } else if (key == "rect") {
      std::string y, w, h;  // the rectangle's other numbers are the next fields
      if (!std::getline(in, y, ',') || !std::getline(in, w, ',') || !std::getline(in, h, ',')) return false;
      s.x = std::atoi(value.c_str());
      s.y = std::atoi(y.c_str());
      s.w = std::atoi(w.c_str());
      s.h = std::atoi(h.c_str());
      haveRect = s.w > 0 && s.h > 0;
    } else if (key == "class") {
      s.cls = value;
    } else if (key == "title") {
      s.title = value;
    } else if (key == "color") {
      s.color = std::strtoul(value.c_str(), nullptr, 16) & 0xFFFFFF;
    } else if (key == "gradient") {
      s.gradient = value == "1";
    } else if (key == "unmapped") {
      s.mapped = value != "1";
    } else if (key == "shape") {
      if (!parseShape(value, s.shape)) return false;
    } else {
      return false;
    }
  }
  return !s.name.empty() && haveRect;
}

Pixmap gradientPixmap(Display* d, Window w, int width, int height) {
  const int screen = DefaultScreen(d);
  const int depth = DefaultDepth(d, screen);
  std::vector<uint32_t> px(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      px[static_cast<std::size_t>(y) * width + x] =
          (static_cast<uint32_t>(y & 0xFF) << 16) | (static_cast<uint32_t>(x & 0xFF) << 8) | 0x40u;
  XImage* img = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                             reinterpret_cast<char*>(px.data()), static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 32, 0);
  Pixmap pm = XCreatePixmap(d, w, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            static_cast<unsigned>(depth));
  GC gc = XCreateGC(d, pm, 0, nullptr);
  XPutImage(d, pm, gc, img, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(d, gc);
  img->data = nullptr;  // the vector's
  XDestroyImage(img);
  return pm;
}

Window open(Display* d, const Spec& s) {
  const int screen = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.background_pixel = s.color;
  a.override_redirect = False;
  Window w = XCreateWindow(d, RootWindow(d, screen), s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h),
                           0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &a);
  if (s.gradient) {
    Pixmap pm = gradientPixmap(d, w, s.w, s.h);
    XSetWindowBackgroundPixmap(d, w, pm);
    XFreePixmap(d, pm);  // the window keeps its own reference
  }
  XClassHint hint{const_cast<char*>(s.name.c_str()), const_cast<char*>(s.cls.c_str())};
  XSetClassHint(d, w, &hint);
  XStoreName(d, w, s.title.c_str());
  const long pid = static_cast<long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  if (!s.shape.empty())
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, const_cast<XRectangle*>(s.shape.data()),
                            static_cast<int>(s.shape.size()), ShapeSet, Unsorted);
  if (s.mapped) XMapWindow(d, w);
  return w;
}

enum class WmState { Normal, Iconic, Maximized };

// What a window manager does when the window is iconified, maximised or restored. The state is
// on the server before the window changes, so whoever sees the change can read it.
void setWmState(Display* d, Window w, WmState s, std::map<Window, XRectangle>& normal) {
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  const long state[2] = {s == WmState::Iconic ? IconicState : NormalState, static_cast<long>(None)};
  XChangeProperty(d, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
  std::vector<Atom> net;
  if (s == WmState::Iconic) net.push_back(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
  if (s == WmState::Maximized) {
    net.push_back(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    net.push_back(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  }
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(net.data()), static_cast<int>(net.size()));
  XSync(d, False);
  switch (s) {
    case WmState::Iconic:
      XUnmapWindow(d, w);
      break;
    case WmState::Maximized: {
      XWindowAttributes a{};
      XGetWindowAttributes(d, w, &a);
      if (normal.count(w) == 0)
        normal[w] = XRectangle{static_cast<short>(a.x), static_cast<short>(a.y), static_cast<unsigned short>(a.width),
                               static_cast<unsigned short>(a.height)};
      const int screen = DefaultScreen(d);
      XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                        static_cast<unsigned>(DisplayHeight(d, screen)));
      XMapRaised(d, w);
      break;
    }
    case WmState::Normal: {
      auto it = normal.find(w);
      if (it != normal.end()) {
        XMoveResizeWindow(d, w, it->second.x, it->second.y, it->second.width, it->second.height);
        normal.erase(it);
      }
      XMapRaised(d, w);
      break;
    }
  }
}

void reply(const std::string& text) {
  std::cout << text << std::endl;  // flushed: the test waits for the line
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: qev_xfixture [-display :N] WINDOW...\n"
                      "       qev_xfixture [-display :N] -open TARGET\n"
                      "  WINDOW: name=ID,rect=X,Y,W,H[,class=C][,title=T][,color=RRGGBB][,gradient=1]\n"
                      "          [,unmapped=1][,shape=X:Y:W:H/X:Y:W:H...]\n"
                      "  Opens the windows, then obeys commands on standard input (move, resize,\n"
                      "  map, unmap, raise, focus, iconify, maximize, restore, close, quit).\n",
                      stdout) < 0;
  const char* displayName = nullptr;
  std::vector<Spec> specs;
  bool opener = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-display") == 0 && i + 1 < argc) {
      displayName = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "-open") == 0 && i + 1 < argc) {
      std::string target = argv[++i];
      while (target.size() > 1 && target.back() == '/') target.pop_back();
      const size_t slash = target.find_last_of('/');
      Spec s;
      s.name = "document";
      s.x = 40, s.y = 40, s.w = 320, s.h = 240;
      s.title = (slash == std::string::npos ? target : target.substr(slash + 1)) + " - Fixture";
      specs.push_back(s);
      opener = true;
      continue;
    }
    Spec s;
    if (!parse(argv[i], s)) {
      std::fprintf(stderr, "qev_xfixture: bad window description: %s\n", argv[i]);
      return 2;
    }
    specs.push_back(s);
  }
  Display* d = XOpenDisplay(displayName);
  if (d == nullptr) {
    std::fprintf(stderr, "qev_xfixture: cannot open the display\n");
    return 1;
  }
  std::map<std::string, Window> windows;
  std::map<Window, XRectangle> normal;  // the size of a maximised window before
  for (const Spec& s : specs) windows[s.name] = open(d, s);
  XSync(d, False);
  reply("ready");
  if (opener) {
    for (;;) pause();
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, name;
    in >> cmd;
    if (cmd == "quit") break;
    in >> name;
    auto it = windows.find(name);
    if (it == windows.end()) {
      reply("error unknown window " + name);
      continue;
    }
    Window w = it->second;
    int a = 0, b = 0;
    if (cmd == "move" && (in >> a >> b)) {
      XMoveWindow(d, w, a, b);
    } else if (cmd == "resize" && (in >> a >> b) && a > 0 && b > 0) {
      XResizeWindow(d, w, static_cast<unsigned>(a), static_cast<unsigned>(b));
    } else if (cmd == "map") {
      XMapWindow(d, w);
    } else if (cmd == "unmap") {
      XUnmapWindow(d, w);
    } else if (cmd == "iconify") {
      setWmState(d, w, WmState::Iconic, normal);
    } else if (cmd == "maximize") {
      setWmState(d, w, WmState::Maximized, normal);
    } else if (cmd == "restore") {
      setWmState(d, w, WmState::Normal, normal);
    } else if (cmd == "raise") {
      XRaiseWindow(d, w);
    } else if (cmd == "focus") {
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
    } else if (cmd == "close") {
      XDestroyWindow(d, w);
      windows.erase(it);
    } else {
      reply("error bad command: " + line);
      continue;
    }
    XSync(d, False);
    reply("ok");
  }
  XCloseDisplay(d);
  return 0;
}
