// Screen reads from an X display: XShm into a private segment of the asked size, or XGetImage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "win32/capture_exclusion.h"
#include "win32/x11.h"
#include "xloss/xloss.h"
#include "x_screen.h"
#include "x_windows.h"

namespace {

struct Backend {
  std::mutex mu;
  Display* dpy = nullptr;
  std::string name;
  Window root = 0;
  int rootWidth = 0;
  int rootHeight = 0;
  bool shmWanted = true;
  bool shm = false;
  XShmSegmentInfo seg{};
  XImage* image = nullptr;  // the shared image, of the last read's size
};

Backend& backend() {
  static auto* b = new Backend;  // outlives static destructors
  return *b;
}

struct Connections {
  std::mutex mu;
  std::unordered_map<Display*, bool> errors;  // the backend's connections: an error came
  XErrorHandler previous = nullptr;
  bool installed = false;
};

Connections& connections() {
  static auto* c = new Connections;
  return *c;
}

int dispatchError(Display* d, XErrorEvent* e) {
  Connections& c = connections();
  XErrorHandler previous;
  {
    std::lock_guard lock(c.mu);
    auto it = c.errors.find(d);
    if (it != c.errors.end()) {
      it->second = true;  // windows may vanish between an event and its reading; attaches may fail
      return 0;
    }
    previous = c.previous;
  }
  return previous != nullptr ? previous(d, e) : 0;
}

void dropImageLocked(Backend& b) {
  if (b.image == nullptr) return;
  XShmDetach(b.dpy, &b.seg);
  XSync(b.dpy, False);
  b.image->data = nullptr;  // the segment's memory is not XDestroyImage's to free
  XDestroyImage(b.image);
  shmdt(b.seg.shmaddr);
  b.image = nullptr;
  b.seg = XShmSegmentInfo{};
}

// A shared image of w x h: a private owner-only segment, removed once the server has attached.
bool makeImageLocked(Backend& b, int w, int h) {
  const int screen = DefaultScreen(b.dpy);
  XImage* img = XShmCreateImage(b.dpy, DefaultVisual(b.dpy, screen), static_cast<unsigned>(DefaultDepth(b.dpy, screen)),
                                ZPixmap, nullptr, &b.seg, static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (img == nullptr) return false;
  const std::size_t size = static_cast<std::size_t>(img->bytes_per_line) * img->height;
  b.seg.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (b.seg.shmid < 0) {
    XDestroyImage(img);
    return false;
  }
  b.seg.shmaddr = img->data = static_cast<char*>(shmat(b.seg.shmid, nullptr, 0));
  if (b.seg.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(b.seg.shmid, IPC_RMID, nullptr);
    img->data = nullptr;
    XDestroyImage(img);
    return false;
  }
  b.seg.readOnly = False;
  qev::win32::x11::detail::takeError(b.dpy);
  const bool attached = XShmAttach(b.dpy, &b.seg) != 0;
  XSync(b.dpy, False);  // the server has attached (or refused) once this returns
  shmctl(b.seg.shmid, IPC_RMID, nullptr);  // both ends hold it: gone with the last detach
  if (!attached || qev::win32::x11::detail::takeError(b.dpy)) {
    shmdt(b.seg.shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    b.seg = XShmSegmentInfo{};
    return false;
  }
  b.image = img;
  return true;
}

void closeLocked(Backend& b) {
  if (b.dpy == nullptr) return;
  dropImageLocked(b);
  qev::win32::x11::detail::closeConnection(b.dpy);
  b.dpy = nullptr;
  b.name.clear();
  b.shm = false;
}

// The image's w x h pixels into out at (outX, outY), row by row as they are: the fourth byte is
// the server's padding (0 on Xvfb, as GDI leaves it; readers of 32-bit frames ignore it).
void copyPixels(const XImage* img, int w, int h, uint32_t* out, std::ptrdiff_t outStride, int outX, int outY) {
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(img->data + static_cast<std::size_t>(y) * img->bytes_per_line);
    uint32_t* dst = out + (outY + y) * outStride + outX;
    std::memcpy(dst, line, static_cast<std::size_t>(w) * 4);
  }
}

void clear(uint32_t* out, std::ptrdiff_t outStride, int width, int height) {
  for (int y = 0; y < height; ++y) std::fill(out + y * outStride, out + y * outStride + width, 0u);
}

}  // namespace

namespace qev::win32::x11 {

namespace {
bool openLocked(const std::string& name);
}

void sync() { detail::syncWindows(); }

bool useDisplay(const std::string& name) {
  detail::stopWindows();
  if (!openLocked(name)) return false;
  if (!detail::startWindows(name)) {
    closeDisplay();
    return false;
  }
  return true;
}

namespace {
bool openLocked(const std::string& name) {
  Backend& b = backend();
  std::lock_guard lock(b.mu);
  closeLocked(b);
  Display* dpy = qev::xloss::openDisplay(name.c_str());  // a lost server ends the screen reads alone
  if (dpy == nullptr) return false;
  qev::win32::x11::detail::ownConnection(dpy);
  b.dpy = dpy;
  b.name = name;
  b.root = DefaultRootWindow(dpy);
  b.rootWidth = DisplayWidth(dpy, DefaultScreen(dpy));
  b.rootHeight = DisplayHeight(dpy, DefaultScreen(dpy));
  // 32-bit pixels only: other depths would need a conversion the screen reads don't do.
  const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
  if (depth != 24 && depth != 32) {
    closeLocked(b);
    return false;
  }
  b.shm = b.shmWanted && XShmQueryExtension(dpy) != 0;
  return true;
}
}  // namespace

void closeDisplay() {
  detail::stopWindows();
  Backend& b = backend();
  std::lock_guard lock(b.mu);
  closeLocked(b);
}

std::string displayName() {
  Backend& b = backend();
  std::lock_guard lock(b.mu);
  return b.name;
}

bool usingShm() {
  Backend& b = backend();
  std::lock_guard lock(b.mu);
  return b.dpy != nullptr && b.shm;
}

void disableShmForTesting(bool disable) {
  Backend& b = backend();
  std::lock_guard lock(b.mu);
  b.shmWanted = !disable;
}

void ownConnection(_XDisplay* d) { detail::ownConnection(d); }
void releaseConnection(_XDisplay* d) { detail::releaseConnection(d); }
bool takeConnectionError(_XDisplay* d) { return detail::takeError(d); }

namespace detail {

void ownConnection(_XDisplay* d) {
  Connections& c = connections();
  std::lock_guard lock(c.mu);
  if (!c.installed) {
    c.previous = XSetErrorHandler(dispatchError);
    c.installed = true;
  }
  c.errors[d] = false;
}

void releaseConnection(_XDisplay* d) {
  Connections& c = connections();
  std::lock_guard lock(c.mu);
  c.errors.erase(d);
}

void closeConnection(_XDisplay* d) {
  releaseConnection(d);
  qev::xloss::closeDisplay(d);
}

void serverLost() {
  Backend& b = backend();
  std::lock_guard lock(b.mu);
  closeLocked(b);
}

bool takeError(_XDisplay* d) {
  Connections& c = connections();
  std::lock_guard lock(c.mu);
  auto it = c.errors.find(d);
  if (it == c.errors.end()) return false;
  const bool had = it->second;
  it->second = false;
  return had;
}

bool active() {
  Backend& b = backend();
  std::lock_guard lock(b.mu);
  return b.dpy != nullptr;
}

namespace {

bool readRootLocked(Backend& b, int left, int top, int width, int height, uint32_t* out, std::ptrdiff_t outStride) {
  if (b.dpy == nullptr || width <= 0 || height <= 0) return false;
  // The part of the area on the root; the rest reads black.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + width, b.rootWidth), y1 = std::min(top + height, b.rootHeight);
  if (x0 != left || y0 != top || x1 != left + width || y1 != top + height) clear(out, outStride, width, height);
  if (x0 >= x1 || y0 >= y1) return true;
  const int w = x1 - x0, h = y1 - y0;
  if (b.shm) {
    if (b.image != nullptr && (b.image->width != w || b.image->height != h)) dropImageLocked(b);
    if (b.image == nullptr && !makeImageLocked(b, w, h)) b.shm = false;  // XGetImage from now on
  }
  if (b.shm) {
    if (!XShmGetImage(b.dpy, b.root, b.image, x0, y0, AllPlanes)) return false;
    copyPixels(b.image, w, h, out, outStride, x0 - left, y0 - top);
    return true;
  }
  XImage* img = XGetImage(b.dpy, b.root, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  copyPixels(img, w, h, out, outStride, x0 - left, y0 - top);
  XDestroyImage(img);
  return true;
}

}  // namespace

bool readRoot(int left, int top, int width, int height, uint32_t* out, std::ptrdiff_t outStride) {
  {
    Backend& b = backend();
    std::lock_guard lock(b.mu);
    if (!readRootLocked(b, left, top, width, height, out, outStride)) return false;
  }
  // The screen as capture sees it; outside the backend's lock, as this reads other windows.
  qev::win32::leaveOutExcluded(out, outStride, RECT{left, top, left + width, top + height});
  return true;
}

}  // namespace detail

}  // namespace qev::win32::x11
