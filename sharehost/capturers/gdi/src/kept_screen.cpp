#include "jix/kept_screen.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

#include "win32/capture_exclusion.h"
#include "win32/x11.h"
#include "xloss/xloss.h"
#include "xregion/damage.h"
#include "xregion/row_bands.h"

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace jix {

namespace {

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

KeptScreen::~KeptScreen() { close(); }

bool KeptScreen::open(const std::string& display) {
  name_ = display;
  dpy_ = qev::xloss::openDisplay(display.c_str());  // a server that goes away ends this connection alone
  int event = 0, error = 0, major = 0, minor = 0;
  Bool pixmaps = False;
  if (dpy_ == nullptr || !XDamageQueryExtension(dpy_, &event, &error) || !XFixesQueryExtension(dpy_, &event, &error) ||
      !XShmQueryVersion(dpy_, &major, &minor, &pixmaps) ||
      DefaultDepth(dpy_, DefaultScreen(dpy_)) < 24) {  // 32-bit pixels only
    qev::xloss::closeDisplay(dpy_);
    dpy_ = nullptr;
    failed_ = true;
    return false;
  }
  reads_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(reads_) != 0) {
    xcb_disconnect(reads_);
    reads_ = nullptr;
    qev::xloss::closeDisplay(dpy_);
    dpy_ = nullptr;
    failed_ = true;
    return false;
  }
  qev::win32::x11::ownConnection(dpy_);
  damage_ = XDamageCreate(dpy_, DefaultRootWindow(dpy_), XDamageReportNonEmpty);
  whole_ = true;
  return true;
}

bool KeptScreen::makeSegment(int width, int height) {
  const int screen = DefaultScreen(dpy_);
  auto* seg = new XShmSegmentInfo{};
  XImage* img = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                                ZPixmap, nullptr, seg, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (img == nullptr || img->bits_per_pixel != 32) {
    if (img != nullptr) XDestroyImage(img);
    delete seg;
    return false;
  }
  seg->shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * height, IPC_CREAT | 0600);
  seg->shmaddr = seg->shmid < 0 ? reinterpret_cast<char*>(-1) : static_cast<char*>(shmat(seg->shmid, nullptr, 0));
  if (seg->shmaddr == reinterpret_cast<char*>(-1)) {
    if (seg->shmid >= 0) shmctl(seg->shmid, IPC_RMID, nullptr);
    XDestroyImage(img);
    delete seg;
    return false;
  }
  img->data = seg->shmaddr;
  seg->readOnly = False;
  const uint32_t id = xcb_generate_id(reads_);
  xcb_generic_error_t* refused =
      xcb_request_check(reads_, xcb_shm_attach_checked(reads_, id, static_cast<uint32_t>(seg->shmid), 0));
  shmctl(seg->shmid, IPC_RMID, nullptr);  // private: gone with the last detach
  if (refused != nullptr || xcb_connection_has_error(reads_) != 0) {
    free(refused);
    shmdt(seg->shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    delete seg;
    return false;
  }
  readSegment_ = id;
  image_ = img;
  segment_ = seg;
  data_ = reinterpret_cast<uint8_t*>(img->data);
  stride_ = img->bytes_per_line;
  width_ = width;
  height_ = height;
  return true;
}

void KeptScreen::dropSegment() {
  if (image_ != nullptr) {
    auto* img = static_cast<XImage*>(image_);
    auto* seg = static_cast<XShmSegmentInfo*>(segment_);
    xcb_shm_detach(reads_, readSegment_);
    free(xcb_get_input_focus_reply(reads_, xcb_get_input_focus(reads_), nullptr));  // detached before shmdt
    shmdt(seg->shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    delete seg;
  }
  image_ = segment_ = nullptr;
  data_ = nullptr;
  width_ = height_ = 0;
  whole_ = true;
}

void KeptScreen::close() {
  if (dpy_ != nullptr) {
    dropSegment();
    if (damage_ != 0) XDamageDestroy(dpy_, damage_);
    XSync(dpy_, False);
    qev::win32::x11::releaseConnection(dpy_);
    qev::xloss::closeDisplay(dpy_);  // its server may be gone
    xcb_disconnect(reads_);
  }
  dpy_ = nullptr;
  reads_ = nullptr;
  damage_ = 0;
  name_.clear();
  failed_ = false;
  excluded_.clear();
}

bool KeptScreen::update(const std::string& display, const RECT& area) { return update(display, area, {}); }

bool KeptScreen::update(const std::string& display, const RECT& area, const std::function<void(int, int)>& ready) {
  const bool kept = read(display, area, ready);
  // The server went away (met by Xlib or by the reads): the connections end here, opened again at
  // a later update.
  if (dpy_ != nullptr && (qev::xloss::lost(dpy_) || xcb_connection_has_error(reads_) != 0)) {
    close();
    return false;
  }
  return kept;
}

bool KeptScreen::read(const std::string& display, const RECT& area, const std::function<void(int, int)>& ready) {
  lastRead_.clear();
  if (display != name_) close();
  if (display.empty() || failed_) return false;
  if (dpy_ == nullptr && !open(display)) return false;
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0 || area.left < 0 || area.top < 0 || area.right > DisplayWidth(dpy_, DefaultScreen(dpy_)) ||
      area.bottom > DisplayHeight(dpy_, DefaultScreen(dpy_)))
    return false;
  if (w != width_ || h != height_) {
    dropSegment();
    if (!makeSegment(w, h)) return false;
  }
  if (!sameRect(area, area_)) whole_ = true;
  area_ = area;
  std::vector<RECT> changed = qev::xregion::takeDamage(dpy_, damage_);
  if (qev::win32::x11::takeConnectionError(dpy_) || qev::xloss::lost(dpy_)) return false;
  std::vector<RECT> excluded;
  for (const auto& e : qev::win32::excludedWindows(area)) excluded.push_back(e.rect);
  changed.insert(changed.end(), excluded_.begin(), excluded_.end());
  changed.insert(changed.end(), excluded.begin(), excluded.end());
  excluded_ = std::move(excluded);
  lastRead_ = whole_ ? std::vector<std::pair<int, int>>{{0, h}} : qev::xregion::rowBands(changed, area, 16);
  if (betweenDamageAndReadForTesting) betweenDamageAndReadForTesting();
  whole_ = true;  // until every read below succeeded
  // One request a band, all sent before any reply is waited for. (Bands cut into chunks of rows,
  // each copied on while the server wrote the next, measured slower: the requests' own cost.)
  struct Read {
    int top, bottom;
    xcb_shm_get_image_cookie_t cookie;
  };
  std::vector<Read> reads;
  const auto root = static_cast<xcb_drawable_t>(DefaultRootWindow(dpy_));
  for (const auto& [top, bottom] : lastRead_)
    reads.push_back({top, bottom,
                     xcb_shm_get_image(reads_, root, static_cast<int16_t>(area.left), static_cast<int16_t>(area.top + top),
                                       static_cast<uint16_t>(w), static_cast<uint16_t>(bottom - top), ~0u,
                                       XCB_IMAGE_FORMAT_Z_PIXMAP, readSegment_,
                                       static_cast<uint32_t>(static_cast<std::ptrdiff_t>(top) * stride_))});
  xcb_flush(reads_);
  if (ready) {  // the rows kept as they were, while the server reads
    int from = 0;
    for (const auto& [top, bottom] : lastRead_) {
      if (from < top) ready(from, top);
      from = bottom;
    }
    if (from < h) ready(from, h);
  }
  bool ok = true;
  for (const Read& c : reads) {  // every reply is taken, also after a failed one
    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(reads_, c.cookie, &error);
    ok = ok && reply != nullptr;
    free(reply);
    free(error);
    if (!ok) continue;
    if (!excluded_.empty())
      qev::win32::leaveOutExcluded(reinterpret_cast<uint32_t*>(data_ + static_cast<std::ptrdiff_t>(c.top) * stride_),
                                   stride_ / 4, RECT{area.left, area.top + c.top, area.right, area.top + c.bottom});
    if (ready) ready(c.top, c.bottom);
  }
  if (!ok) return false;
  whole_ = false;
  return true;
}

}  // namespace jix
