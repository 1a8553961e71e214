// The runtime's state: one record per magnifier control, kept while the control lives.
#include "magnification/magnification.h"

#include <libyuv/scale_argb.h>

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "d3d/d3d9.h"
#include "win32/capture_exclusion.h"
#include "win32/gdi_draw.h"
#include "win32/surface.h"
#include "win32/wic.h"
#include "win32/x11.h"
#include "xloss/xloss.h"
#include "xregion/damage.h"
#include "xregion/row_bands.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <string>
#include <utility>
#include <vector>

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/Xlib-xcb.h>
#include <xcb/shm.h>

namespace {

// The control's own Direct3D 9Ex device: each rendering is presented through it, as the system's
// magnifier presents, so present hooks of the process see the control's frames.
class Presenter {
 public:
  ~Presenter() { drop(); }
  void present(HWND control, int w, int h, const uint32_t* px) {
    std::lock_guard hold(mu_);
    if (device_ == nullptr || w != w_ || h != h_) {
      drop();
      if (!create(control, w, h)) return;
    }
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(back->LockRect(&locked, nullptr, 0))) {
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch);
        const uint32_t* in = px + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) row[x] = in[x] | 0xFF000000u;
      }
      back->UnlockRect();
    }
    back->Release();
    device_->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
  }

 private:
  bool create(HWND control, int w, int h) {
    // Looked up each time until found: a process may get the library later (or have it hidden).
    HMODULE module = GetModuleHandleA("d3d9.dll");
    if (module == nullptr) module = LoadLibraryA("d3d9.dll");
    auto make = module != nullptr ? reinterpret_cast<PFN_DIRECT3D_CREATE9_EX>(GetProcAddress(module, "Direct3DCreate9Ex"))
                                  : nullptr;
    if (make == nullptr || FAILED(make(D3D_SDK_VERSION, &d3d_))) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = static_cast<UINT>(w);
    pp.BackBufferHeight = static_cast<UINT>(h);
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.hDeviceWindow = control;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, control, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_NOWINDOWCHANGES,
                                    &pp, nullptr, &device_))) {
      drop();
      return false;
    }
    w_ = w;
    h_ = h;
    return true;
  }
  void drop() {
    if (device_ != nullptr) device_->Release();
    if (d3d_ != nullptr) d3d_->Release();
    device_ = nullptr;
    d3d_ = nullptr;
  }
  std::mutex mu_;
  IDirect3D9Ex* d3d_ = nullptr;
  IDirect3DDevice9Ex* device_ = nullptr;
  int w_ = 0;
  int h_ = 0;
};

// Makes `n` pixels opaque in place, sixteen bytes at a time.
void makeOpaque(uint32_t* px, std::size_t n) {
  std::size_t i = 0;
#if defined(__x86_64__) || defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 16 <= n; i += 16)
    for (std::size_t k = 0; k < 16; k += 4) {
      auto* at = reinterpret_cast<__m128i*>(px + i + k);
      _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), alpha));
    }
#endif
  for (; i < n; ++i) px[i] |= 0xFF000000u;
}

std::mutex g_testHookMutex;
std::function<void()> g_betweenDamageAndRead;

// A window drawn where a filtered window lies, and its rectangle on the screen.
struct Layer {
  HWND hwnd = nullptr;
  RECT rect{};
  bool operator==(const Layer& o) const {
    return hwnd == o.hwnd && rect.left == o.rect.left && rect.top == o.rect.top && rect.right == o.rect.right &&
           rect.bottom == o.rect.bottom;
  }
};
// A filtered window's place in the picture (picture coordinates) with the windows that show there
// once it is left out, bottom first.
struct Hole {
  RECT local{};
  std::vector<Layer> layers;
  bool operator==(const Hole& o) const {
    return local.left == o.local.left && local.top == o.local.top && local.right == o.local.right &&
           local.bottom == o.local.bottom && layers == o.layers;
  }
};

// On an X display, the picture of the source rectangle kept between renderings in a segment the
// server writes: each update reads again only the full-width row bands that XDamage names, those
// under windows excluded from capture (what lies under them changes without damage); only those
// bands are made opaque (the callback's source is opaque). After damage over most rows the next
// update reads every row in the round trip that takes the damage. The filtered windows' places
// (holes) are composed by the server into the picture over the rows read and stay there until one
// may have changed or its rows are read again; where the renderer draws over the picture
// otherwise (the pointer, or the holes when the server can't compose them) it is put back from a
// copy at the next update. Rows are top-down, `width` pixels apart.
class XKeptScreen {
 public:
  XKeptScreen() = default;
  ~XKeptScreen() { close(); }
  XKeptScreen(const XKeptScreen&) = delete;
  XKeptScreen& operator=(const XKeptScreen&) = delete;

  // False when the area can't be kept this way (no display, XShm or XDamage, an area off the
  // root, a refused segment or a failed read): the caller blits from a screen DC instead; or when
  // the display's server went away under the reads (serverLost()): the connection is closed.
  // `opaque`: the picture is to be opaque (a source format with alpha). `holes`: the filtered
  // windows' places with the windows that show there; `*composed` says whether they were drawn
  // into the picture here (else the caller draws them over it).
  bool update(const RECT& src, bool opaque, const std::vector<Hole>& holes, uint32_t background, bool* composed) {
    serverLost_ = false;
    const bool kept = read(src, opaque, holes, background, composed);
    if (dpy_ == nullptr || !connectionBroken()) return kept;
    close();  // opened again at a later update, should the display be back
    serverLost_ = true;
    *composed = false;
    return false;
  }
  // The last update met the loss of the display's server.
  [[nodiscard]] bool serverLost() const { return serverLost_; }

  [[nodiscard]] uint32_t* pixels() const { return reinterpret_cast<uint32_t*>(img_->data); }
  // The renderer is about to draw over `local` (picture coordinates, inside it): what lies there
  // is kept aside and put back at the next update.
  void save(const RECT& local) {
    const int w = img_->width;
    Saved& s = saved_.emplace_back();
    s.local = local;
    const auto cols = static_cast<std::size_t>(local.right - local.left);
    s.px.resize(cols * static_cast<std::size_t>(local.bottom - local.top));
    for (LONG y = local.top; y < local.bottom; ++y)
      std::memcpy(s.px.data() + static_cast<std::size_t>(y - local.top) * cols,
                  pixels() + static_cast<std::ptrdiff_t>(y) * w + local.left, cols * 4);
  }
  // The renderer changed every pixel: the next update reads the whole area.
  void touchAll() { whole_ = true; }

 private:
  // The connection's server went away: met by Xlib (its calls return at once from then on) or by
  // the reads sent on its XCB connection.
  bool connectionBroken() const {
    return qev::xloss::lost(dpy_) || xcb_connection_has_error(XGetXCBConnection(dpy_)) != 0;
  }

  bool read(const RECT& src, bool opaque, const std::vector<Hole>& holes, uint32_t background, bool* composed) {
    *composed = false;
    const std::string display = qev::win32::x11::displayName();
    if (display != name_) close();
    if (display.empty() || failed_) return false;
    if (dpy_ == nullptr && !open(display)) return false;
    const int w = src.right - src.left, h = src.bottom - src.top;
    if (w <= 0 || h <= 0 || src.left < 0 || src.top < 0 || src.right > DisplayWidth(dpy_, DefaultScreen(dpy_)) ||
        src.bottom > DisplayHeight(dpy_, DefaultScreen(dpy_)))
      return false;
    if ((img_ == nullptr || img_->width != w || img_->height != h) && !makeSegment(w, h)) return false;
    if (src.left != area_.left || src.top != area_.top || src.right != area_.right || src.bottom != area_.bottom ||
        opaque != opaque_)
      whole_ = true;
    area_ = src;
    opaque_ = opaque;
    // What the renderer drew over is put back: the screen as last read, which the damage brings
    // up to date like any other row.
    if (!whole_)
      for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
        for (LONG y = it->local.top; y < it->local.bottom; ++y)
          std::memcpy(pixels() + static_cast<std::ptrdiff_t>(y) * w + it->local.left,
                      it->px.data() + static_cast<std::size_t>(y - it->local.top) * (it->local.right - it->local.left),
                      static_cast<std::size_t>(it->local.right - it->local.left) * 4);
    saved_.clear();
    const bool serverHoles = pixmap_ != 0 && composite_ && track(holes) && !holes.empty();
    // A screen that changed (nearly) whole last time is read whole without first waiting for its
    // damage: the damage is taken before the reads are sent (a change drawn in between is read now
    // and again next time) and fetched with the reply that ends them.
    const bool readAll = pixmap_ != 0 && (whole_ || changing_);
    std::vector<RECT> changed;
    XserverRegion taken = 0;
    if (readAll) taken = qev::xregion::subtractDamage(dpy_, damage_);
    else changed = takeDamage();
    // Which holes stand as the picture holds them: the same place, the same windows under it at
    // the same places in the same order, none of them drawn on since, the same background.
    std::vector<bool> standing(holes.size(), false);
    if (serverHoles && !readAll && !whole_ && background == background_)
      for (std::size_t i = 0; i < holes.size(); ++i) {
        bool drawnOn = false;
        for (const Layer& l : holes[i].layers) drawnOn = drawnOn || tracked_[xidOf(l.hwnd)].dirty;
        standing[i] = !drawnOn && std::find(holes_.begin(), holes_.end(), holes[i]) != holes_.end();
      }
    // A hole composed before that no longer stands: its rows show the screen again.
    for (const Hole& old : holes_) {
      bool stands = false;
      for (std::size_t i = 0; i < holes.size(); ++i) stands = stands || (standing[i] && holes[i] == old);
      if (!stands)
        changed.push_back(RECT{old.local.left + src.left, old.local.top + src.top, old.local.right + src.left,
                               old.local.bottom + src.top});
    }
    holes_.clear();
    const auto excluded = qev::win32::excludedWindows(src);
    changed.insert(changed.end(), excluded_.begin(), excluded_.end());
    excluded_.clear();
    for (const auto& e : excluded) {
      changed.push_back(e.rect);
      excluded_.push_back(e.rect);
    }
    const auto bands =
        whole_ || readAll ? std::vector<std::pair<int, int>>{{0, h}} : qev::xregion::rowBands(changed, src, 16);
    // Composed into the picture: the holes that do not stand and those whose rows are read again
    // (the rows read show the filtered window there).
    std::vector<const Hole*> fresh;
    if (serverHoles)
      for (std::size_t i = 0; i < holes.size(); ++i) {
        const RECT& r = holes[i].local;
        bool read = false;
        for (const auto& [top, bottom] : bands) read = read || (top < r.bottom && r.top < bottom);
        if (!standing[i] || read) fresh.push_back(&holes[i]);
      }
    // The windows drawn on are read now: what they draw from here on is reported again.
    for (auto& [xid, t] : tracked_)
      if (t.dirty || readAll) {
        XDamageSubtract(dpy_, t.damage, None, None);
        t.dirty = false;
      }
    {
      std::lock_guard hold(g_testHookMutex);
      if (g_betweenDamageAndRead) {
        XFlush(dpy_);  // the damage is taken before what the hook draws
        g_betweenDamageAndRead();
      }
    }
    whole_ = true;  // until every read below succeeded
    if (pixmap_ != 0) {
      // The server copies the bands into the segment's pixmap (no reply each) but the tallest,
      // read last through a shared-memory image read (its copy of many rows is the server's
      // fastest); then it composes the holes over them, and the damage taken is fetched (or the
      // connection synced). The read's reply is taken last: the server answers in order, so one
      // wait covers everything. Short bands under holes to compose, the damage taken already, are
      // all copied.
      std::size_t tallest = bands.size();
      for (std::size_t i = 0; i < bands.size(); ++i)
        if (tallest == bands.size() || bands[i].second - bands[i].first > bands[tallest].second - bands[tallest].first)
          tallest = i;
      if (!readAll && !fresh.empty() && tallest < bands.size() &&
          4 * (bands[tallest].second - bands[tallest].first) < h)
        tallest = bands.size();
      for (std::size_t i = 0; i < bands.size(); ++i)
        if (i != tallest)
          XCopyArea(dpy_, DefaultRootWindow(dpy_), pixmap_, copyGc_, src.left, src.top + bands[i].first,
                    static_cast<unsigned>(w), static_cast<unsigned>(bands[i].second - bands[i].first), 0,
                    bands[i].first);
      std::optional<xcb_shm_get_image_cookie_t> read;
      if (tallest < bands.size()) read = sendRead(src, bands[tallest]);
      drawHoles(src, fresh, background);
      if (readAll) {
        const std::vector<RECT> damaged = qev::xregion::fetchDamage(dpy_, taken, [&](const XEvent& e) { seen(e); });
        changing_ = mostRows(damaged, src);
      } else if (!fresh.empty()) {
        XSync(dpy_, False);  // the holes composed in the segment before anyone reads it
      }
      if (read && !takeRead(*read)) return false;
    } else {
      // Every band's read sent before any reply is waited for; every reply taken.
      std::vector<xcb_shm_get_image_cookie_t> reads;
      for (const auto& band : bands) reads.push_back(sendRead(src, band));
      bool ok = true;
      for (const auto& cookie : reads) ok = takeRead(cookie) && ok;
      if (!ok) return false;
    }
    if (qev::win32::x11::takeConnectionError(dpy_)) return false;
    for (const auto& [top, bottom] : bands) {
      uint32_t* rows = pixels() + static_cast<std::ptrdiff_t>(top) * w;
      if (!excluded.empty()) {
        // Not where a hole was composed: it shows what its own windows show.
        const RECT band{0, top, w, bottom};
        forEachOutside(band, serverHoles ? holes : std::vector<Hole>{}, [&](const RECT& r) {
          const RECT onScreen{src.left + r.left, src.top + r.top, src.left + r.right, src.top + r.bottom};
          qev::win32::leaveOutExcluded(pixels() + static_cast<std::ptrdiff_t>(r.top) * w + r.left, w, onScreen);
        });
      }
      if (opaque) makeOpaque(rows, static_cast<std::size_t>(bottom - top) * w);
    }
    if (opaque)
      for (const Hole* hole : fresh)
        for (LONG y = hole->local.top; y < hole->local.bottom; ++y)
          makeOpaque(pixels() + static_cast<std::ptrdiff_t>(y) * w + hole->local.left,
                     static_cast<std::size_t>(hole->local.right - hole->local.left));
    whole_ = false;
    if (serverHoles) {
      holes_ = holes;
      background_ = background;
      *composed = true;
    }
    return true;
  }

  // The server's window behind a window of the list; 0 for one of the in-memory screen.
  static unsigned long xidOf(HWND h) { return qev::win32::x11::windowOf(h); }

  // Damage on every window under a hole, those no longer under one let go: under the automatic
  // redirection a window's drawing is reported on the window itself, covered or not. False when
  // the server can't compose a window into the picture (a depth other than the picture's).
  bool track(const std::vector<Hole>& holes) {
    for (const Hole& hole : holes)  // a window that is not the server's: drawn by the caller
      for (const Layer& l : hole.layers)
        if (xidOf(l.hwnd) == 0) return false;
    for (auto& [xid, t] : tracked_) t.seen = false;
    std::vector<unsigned long> fresh;
    for (const Hole& hole : holes)
      for (const Layer& l : hole.layers) {
        auto [it, added] = tracked_.try_emplace(xidOf(l.hwnd));
        it->second.seen = true;
        if (!added) continue;
        it->second.damage = XDamageCreate(dpy_, it->first, XDamageReportNonEmpty);
        fresh.push_back(it->first);
      }
    bool changed = !fresh.empty();
    for (auto it = tracked_.begin(); it != tracked_.end();) {
      if (it->second.seen) {
        ++it;
        continue;
      }
      XDamageDestroy(dpy_, it->second.damage);
      it = tracked_.erase(it);
      changed = true;
    }
    for (unsigned long xid : fresh) {
      XWindowAttributes a{};
      tracked_[xid].depth = XGetWindowAttributes(dpy_, xid, &a) ? a.depth : 0;
    }
    if (changed) {
      // A window gone in the meantime leaves errors here: they say nothing of the reads.
      if (fresh.empty()) XSync(dpy_, False);
      qev::win32::x11::takeConnectionError(dpy_);
    }
    const int depth = DefaultDepth(dpy_, DefaultScreen(dpy_));
    return std::all_of(tracked_.begin(), tracked_.end(), [&](const auto& t) { return t.second.depth == depth; });
  }

  // The rectangles the root's damage gathered, taken from it (it starts gathering anew) before the
  // reads: a change drawn between the two is read now and again next time, never lost. Whether
  // they cover most rows is kept: the next update then reads the whole area at once.
  std::vector<RECT> takeDamage() {
    std::vector<RECT> changed = qev::xregion::takeDamage(dpy_, damage_, [&](const XEvent& e) { seen(e); });
    changing_ = mostRows(changed, area_);
    return changed;
  }

  // An event read with a reply: the windows under the holes drawn on since are marked.
  void seen(const XEvent& e) {
    if (e.type != damageEvent_ + XDamageNotify) return;
    const Damage d = reinterpret_cast<const XDamageNotifyEvent*>(&e)->damage;
    for (auto& [xid, t] : tracked_) t.dirty = t.dirty || t.damage == d;
  }

  // Whether `rects` (screen coordinates) meet at least three rows in four of `area`.
  static bool mostRows(const std::vector<RECT>& rects, const RECT& area) {
    int rows = 0;
    for (const auto& [top, bottom] : qev::xregion::rowBands(rects, area, 0)) rows += bottom - top;
    return 4 * rows >= 3 * (area.bottom - area.top);
  }

  // Calls f with rectangles that together cover `band` but for the holes' places in it.
  template <typename F>
  static void forEachOutside(const RECT& band, const std::vector<Hole>& holes, F&& f) {
    std::vector<LONG> edges{band.top, band.bottom};
    for (const Hole& hole : holes)
      for (LONG y : {hole.local.top, hole.local.bottom})
        if (y > band.top && y < band.bottom) edges.push_back(y);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      const LONG top = edges[i], bottom = edges[i + 1];
      std::vector<std::pair<LONG, LONG>> cut;  // the holes' columns in these rows
      for (const Hole& hole : holes)
        if (hole.local.top <= top && hole.local.bottom >= bottom) cut.emplace_back(hole.local.left, hole.local.right);
      std::sort(cut.begin(), cut.end());
      LONG x = band.left;
      for (const auto& [left, right] : cut) {
        if (left > x) f(RECT{x, top, std::min(left, band.right), bottom});
        x = std::max(x, right);
      }
      if (x < band.right) f(RECT{x, top, band.right, bottom});
    }
  }

  // The server composes each hole in the picture's pixmap: the background, then every window
  // under it bottom-up from its own picture (its composite pixmap), cut to the hole.
  void drawHoles(const RECT& src, const std::vector<const Hole*>& holes, uint32_t background) {
    if (holes.empty()) return;
    XSetForeground(dpy_, fillGc_, background);
    const auto localOf = [&](const Layer& l) {
      return RECT{l.rect.left - src.left, l.rect.top - src.top, l.rect.right - src.left, l.rect.bottom - src.top};
    };
    for (const Hole* hole : holes) {
      const RECT& r = hole->local;
      // What lies below the topmost window that covers the whole hole does not show.
      std::size_t first = hole->layers.size();
      while (first > 0) {
        const RECT local = localOf(hole->layers[first - 1]);
        if (local.left <= r.left && local.top <= r.top && local.right >= r.right && local.bottom >= r.bottom) break;
        --first;
      }
      if (first == 0)
        XFillRectangle(dpy_, pixmap_, fillGc_, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                       static_cast<unsigned>(r.bottom - r.top));
      else
        --first;
      for (std::size_t i = first; i < hole->layers.size(); ++i) {
        const Layer& l = hole->layers[i];
        const RECT local = localOf(l);
        const RECT cut{std::max(local.left, r.left), std::max(local.top, r.top), std::min(local.right, r.right),
                       std::min(local.bottom, r.bottom)};
        if (cut.left >= cut.right || cut.top >= cut.bottom) continue;
        const Pixmap pm = XCompositeNameWindowPixmap(dpy_, xidOf(l.hwnd));
        XCopyArea(dpy_, pm, pixmap_, copyGc_, cut.left - local.left, cut.top - local.top,
                  static_cast<unsigned>(cut.right - cut.left), static_cast<unsigned>(cut.bottom - cut.top), cut.left,
                  cut.top);
        XFreePixmap(dpy_, pm);
      }
    }
  }

  // Rows [top, bottom) of the area into the picture's segment: the request sent (after every
  // request made before it on the connection), its reply taken later by takeRead.
  xcb_shm_get_image_cookie_t sendRead(const RECT& src, const std::pair<int, int>& rows) {
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    return xcb_shm_get_image(c, static_cast<xcb_drawable_t>(DefaultRootWindow(dpy_)), static_cast<int16_t>(src.left),
                             static_cast<int16_t>(src.top + rows.first), static_cast<uint16_t>(img_->width),
                             static_cast<uint16_t>(rows.second - rows.first), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                             static_cast<xcb_shm_seg_t>(seg_.shmseg),
                             static_cast<uint32_t>(static_cast<std::ptrdiff_t>(rows.first) * img_->bytes_per_line));
  }
  bool takeRead(xcb_shm_get_image_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(XGetXCBConnection(dpy_), cookie, &error);
    const bool ok = reply != nullptr && error == nullptr;
    free(reply);
    free(error);
    return ok;
  }

  bool open(const std::string& display) {
    name_ = display;
    dpy_ = qev::xloss::openDisplay(display.c_str());  // a server that goes away ends this connection alone
    int event = 0, error = 0, major = 0, minor = 0;
    Bool pixmaps = False;
    if (dpy_ == nullptr || !XShmQueryVersion(dpy_, &major, &minor, &pixmaps) ||
        !XDamageQueryExtension(dpy_, &event, &error) ||
        !XFixesQueryExtension(dpy_, &event, &error) || DefaultDepth(dpy_, DefaultScreen(dpy_)) < 24) {
      qev::xloss::closeDisplay(dpy_);
      dpy_ = nullptr;
      failed_ = true;
      return false;
    }
    qev::win32::x11::ownConnection(dpy_);
    XDamageQueryExtension(dpy_, &damageEvent_, &error);
    int compositeEvent = 0;
    composite_ = XCompositeQueryExtension(dpy_, &compositeEvent, &error) != 0;
    damage_ = XDamageCreate(dpy_, DefaultRootWindow(dpy_), XDamageReportNonEmpty);
    // Shared pixmaps: the server copies damaged bands straight into the segment, the windows'
    // contents included, and composes the holes, each request without a reply of its own.
    if (pixmaps && XShmPixmapFormat(dpy_) == ZPixmap) {
      XGCValues v{};
      v.subwindow_mode = IncludeInferiors;
      v.graphics_exposures = False;
      copyGc_ = XCreateGC(dpy_, DefaultRootWindow(dpy_), GCSubwindowMode | GCGraphicsExposures, &v);
      fillGc_ = XCreateGC(dpy_, DefaultRootWindow(dpy_), GCGraphicsExposures, &v);
    }
    whole_ = true;
    return true;
  }

  bool makeSegment(int w, int h) {
    dropSegment();
    const int screen = DefaultScreen(dpy_);
    XImage* img = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                                  ZPixmap, nullptr, &seg_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (img == nullptr) return false;
    if (img->bits_per_pixel != 32 || img->bytes_per_line != w * 4) {
      XDestroyImage(img);
      return false;
    }
    seg_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
    seg_.shmaddr = seg_.shmid < 0 ? reinterpret_cast<char*>(-1) : static_cast<char*>(shmat(seg_.shmid, nullptr, 0));
    if (seg_.shmaddr == reinterpret_cast<char*>(-1)) {
      if (seg_.shmid >= 0) shmctl(seg_.shmid, IPC_RMID, nullptr);
      XDestroyImage(img);
      return false;
    }
    img->data = seg_.shmaddr;
    seg_.readOnly = False;
    qev::win32::x11::takeConnectionError(dpy_);
    const bool attached = XShmAttach(dpy_, &seg_) != 0;
    if (attached && copyGc_ != nullptr)
      pixmap_ = XShmCreatePixmap(dpy_, DefaultRootWindow(dpy_), seg_.shmaddr, &seg_, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), static_cast<unsigned>(DefaultDepth(dpy_, screen)));
    XSync(dpy_, False);
    shmctl(seg_.shmid, IPC_RMID, nullptr);  // private: gone with the last detach
    if (!attached || qev::win32::x11::takeConnectionError(dpy_)) {
      if (attached) {
        if (pixmap_ != 0) XFreePixmap(dpy_, pixmap_);
        XShmDetach(dpy_, &seg_);
        XSync(dpy_, False);
        qev::win32::x11::takeConnectionError(dpy_);
      }
      pixmap_ = 0;
      shmdt(seg_.shmaddr);
      img->data = nullptr;
      XDestroyImage(img);
      return false;
    }
    img_ = img;
    whole_ = true;
    return true;
  }

  void dropSegment() {
    if (img_ == nullptr) return;
    if (pixmap_ != 0) XFreePixmap(dpy_, pixmap_);
    pixmap_ = 0;
    XShmDetach(dpy_, &seg_);
    XSync(dpy_, False);
    shmdt(seg_.shmaddr);
    img_->data = nullptr;
    XDestroyImage(img_);
    img_ = nullptr;
  }

  void close() {
    if (dpy_ != nullptr) {
      dropSegment();
      if (damage_ != 0) XDamageDestroy(dpy_, damage_);
      for (const auto& [xid, t] : tracked_) XDamageDestroy(dpy_, t.damage);
      if (copyGc_ != nullptr) XFreeGC(dpy_, copyGc_);
      if (fillGc_ != nullptr) XFreeGC(dpy_, fillGc_);
      XSync(dpy_, False);
      qev::win32::x11::releaseConnection(dpy_);
      qev::xloss::closeDisplay(dpy_);  // its server may be gone
    }
    dpy_ = nullptr;
    damage_ = 0;
    tracked_.clear();
    holes_.clear();
    changing_ = false;
    copyGc_ = nullptr;
    fillGc_ = nullptr;
    name_.clear();
    failed_ = false;
    excluded_.clear();
    saved_.clear();
  }

  Display* dpy_ = nullptr;
  Damage damage_ = 0;
  std::string name_;
  bool failed_ = false;  // `name_` can't be kept: not tried again
  bool serverLost_ = false;
  XShmSegmentInfo seg_{};
  XImage* img_ = nullptr;
  int damageEvent_ = 0;
  bool composite_ = false;  // the server names windows' composite pixmaps
  GC copyGc_ = nullptr;  // root to the segment's pixmap, the windows' contents included
  GC fillGc_ = nullptr;  // the background of the holes
  Pixmap pixmap_ = 0;    // the segment as a pixmap (0: the server has no shared pixmaps)
  RECT area_{};
  bool opaque_ = true;
  bool whole_ = true;  // the next update reads everything
  bool changing_ = false;  // the last damage met most rows: the next update reads everything at once
  std::vector<RECT> excluded_;
  struct Saved {
    RECT local;
    std::vector<uint32_t> px;
  };
  std::vector<Saved> saved_;  // in the order saved
  // The holes composed in the picture at the last update, with the background they were drawn on.
  std::vector<Hole> holes_;
  uint32_t background_ = 0;
  struct Tracked {
    Damage damage = 0;
    int depth = 0;
    bool dirty = false;  // drawn on since it was last read
    bool seen = false;
  };
  std::map<unsigned long, Tracked> tracked_;  // by X window: the windows under the holes
};

struct Canvas;

struct Control {
  RECT source{};
  MAGTRANSFORM transform{};
  MAGCOLOREFFECT effect{};
  DWORD filterMode = MW_FILTERMODE_EXCLUDE;
  std::vector<HWND> filter;
  MagImageScalingCallback callback = nullptr;
  std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
  std::shared_ptr<Canvas> canvas;  // made with the control; see below
};

struct State {
  std::mutex lock;
  int initialized = 0;
  qev::magnification::Failures failures;
  qev::magnification::Format format = qev::magnification::Format::Bgr32;
  int passesWithoutCallback = 0;
  std::map<HWND, Control> controls;
};

bool envOn(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

State& state() {
  static State* s = [] {
    auto* st = new State;
    st->failures.initialize = envOn("QEV_MAG_FAIL_INITIALIZE");
    st->failures.createControl = envOn("QEV_MAG_FAIL_CONTROL");
    return st;
  }();
  return *s;
}

MAGTRANSFORM identityTransform() {
  MAGTRANSFORM t{};
  for (int i = 0; i < 3; ++i) t.v[i][i] = 1.0f;
  return t;
}

MAGCOLOREFFECT identityEffect() {
  MAGCOLOREFFECT e{};
  for (int i = 0; i < 5; ++i) e.transform[i][i] = 1.0f;
  return e;
}

LRESULT CALLBACK magnifierProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = state();
  switch (msg) {
    case WM_NCCREATE: {
      std::lock_guard hold(s.lock);
      if (s.failures.createControl) return FALSE;
      Control c;
      c.transform = identityTransform();
      c.effect = identityEffect();
      s.controls[hwnd] = c;
      break;
    }
    case WM_NCDESTROY: {
      std::shared_ptr<Presenter> device;  // released after the lock
      std::lock_guard hold(s.lock);
      auto it = s.controls.find(hwnd);
      if (it != s.controls.end()) {
        device = std::move(it->second.presenter);
        s.controls.erase(it);
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HINSTANCE selfModule() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&magnifierProc), &m);
  return m;
}

// Runs f on the control's record under the lock; false (ERROR_INVALID_WINDOW_HANDLE) for a window
// that is no magnifier control or a runtime that is not initialised.
template <typename F>
BOOL withControl(HWND hwnd, F&& f) {
  State& s = state();
  std::lock_guard hold(s.lock);
  auto it = s.controls.find(hwnd);
  if (s.initialized == 0 || it == s.controls.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return f(it->second) ? TRUE : FALSE;
}

// A picture in place: width x height pixels, rows top-down and `width` apart.
struct Pixels {
  int width = 0;
  int height = 0;
  uint32_t* px = nullptr;
  [[nodiscard]] std::size_t count() const { return static_cast<std::size_t>(width) * height; }
};

bool intersects(const RECT& a, const RECT& b, RECT* out) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (out != nullptr) *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// A memory DC holding a top-down 32-bit DIB section of w x h.
struct DibDc {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  DibDc(int w, int h) : width(w), height(h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    if (bitmap != nullptr) old = SelectObject(dc, bitmap);
  }
  ~DibDc() {
    if (old != nullptr) SelectObject(dc, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
  DibDc(const DibDc&) = delete;
  DibDc& operator=(const DibDc&) = delete;
  [[nodiscard]] bool ok() const { return bits != nullptr; }
};

// What one control renders with, kept from one rendering to the next: a 1080p rendering makes
// several screen-sized buffers, and fresh ones cost their page faults on every frame. One
// rendering at a time uses them.
struct Canvas {
  std::mutex busy;
  XKeptScreen kept;               // on an X display: the picture, kept between renderings
  bool fromKept = false;          // `pic` is the kept picture (else `screen`'s bits)
  std::unique_ptr<DibDc> screen;  // elsewhere: the screen blitted, sized to the source rectangle
  Pixels pic;                     // the rendering
  bool opaque = false;  // every pixel of `pic` has its alpha at 255 already
  std::vector<uint32_t> scaled;
  std::vector<uint32_t> surface;
  std::vector<uint8_t> source;  // the callback's source in the reported format
  std::vector<uint8_t> dest;
  std::unique_ptr<DibDc> pointer;  // the pointer is drawn here over what lies under it
  // Contents of windows under filtered ones, by size: the same few windows are read every frame.
  std::vector<std::unique_ptr<DibDc>> contents;

  DibDc* content(int w, int h) {
    for (auto& c : contents)
      if (c->width == w && c->height == h) return c.get();
    if (contents.size() >= 4) contents.erase(contents.begin());
    contents.push_back(std::make_unique<DibDc>(w, h));
    return contents.back().get();
  }

  // About to draw over `local` (picture coordinates) of the kept picture: put back next time.
  void willDrawOver(const RECT& local) {
    if (fromKept) kept.save(local);
  }
  // `local` was drawn over: opaque again, as the rest of an opaque kept picture.
  void drewOver(const RECT& local) {
    if (!fromKept || !opaque) return;
    for (LONG y = local.top; y < local.bottom; ++y)
      makeOpaque(pic.px + static_cast<std::size_t>(y) * pic.width + local.left,
                 static_cast<std::size_t>(local.right - local.left));
  }
};

BOOL CALLBACK collectTop(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

bool onTheScreen(HWND w) {
  if (!qev::win32::surface::onScreen(w) || !IsWindowVisible(w) || IsIconic(w)) return false;
  // The model's layered windows are not on the in-memory screen either (blits without CAPTUREBLT).
  return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED) == 0;
}

// Where the filtered windows lie in the picture of `src`, each with the windows on the screen
// under it or over it (neither filtered nor excluded from capture, in stacking order, bottom
// first).
std::vector<Hole> planHoles(const RECT& src, const std::vector<HWND>& filter) {
  std::vector<Hole> holes;  // in picture coordinates
  for (HWND f : filter) {
    RECT r{}, cut{};
    if (f == nullptr || !onTheScreen(f) || !GetWindowRect(f, &r) || !intersects(r, src, &cut)) continue;
    holes.push_back(Hole{RECT{cut.left - src.left, cut.top - src.top, cut.right - src.left, cut.bottom - src.top}, {}});
  }
  if (holes.empty()) return holes;
  std::vector<HWND> windows;  // top first
  EnumWindows(collectTop, reinterpret_cast<LPARAM>(&windows));
  // Windows excluded from capture show nowhere, under a filtered window either.
  const auto hidden = qev::win32::excludedWindows(src);
  const auto isHidden = [&](HWND w) {
    return std::any_of(hidden.begin(), hidden.end(), [&](const auto& e) { return e.window == w; });
  };
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    HWND win = *it;
    if (std::find(filter.begin(), filter.end(), win) != filter.end() || !onTheScreen(win) || isHidden(win)) continue;
    RECT wr{};
    if (!GetWindowRect(win, &wr) || wr.right <= wr.left || wr.bottom <= wr.top) continue;
    const RECT local{wr.left - src.left, wr.top - src.top, wr.right - src.left, wr.bottom - src.top};
    for (Hole& hole : holes)
      if (intersects(local, hole.local, nullptr)) hole.layers.push_back(Layer{win, wr});
  }
  return holes;
}

// The screen rectangle `src` without the filtered windows: the screen as it is, then, where a
// filtered window lies, the desktop background and the other windows in stacking order (each
// from its own content, so what the filtered window covers shows).
// `opaque`: the picture is wanted opaque (a source format with alpha). Answers ERROR_SUCCESS, or why
// there is no picture.
DWORD composeScreen(const RECT& src, const std::vector<HWND>& filter, bool opaque, Canvas& canvas) {
  const int w = src.right - src.left;
  const int h = src.bottom - src.top;
  Pixels& out = canvas.pic;
  const std::vector<Hole> holes = planHoles(src, filter);
  const uint32_t background = holes.empty() ? 0 : qev::win32::surface::desktopPixel();
  bool composed = false;  // the kept picture has the holes drawn already
  canvas.fromKept = canvas.kept.update(src, opaque, holes, background, &composed);
  canvas.opaque = canvas.fromKept && opaque;
  if (canvas.kept.serverLost()) {  // the screen went away under the reads: no picture of it
    out = Pixels{};
    return ERROR_DEVICE_NOT_CONNECTED;
  }
  if (canvas.fromKept) {
    out = Pixels{w, h, canvas.kept.pixels()};
  } else {
    if (canvas.screen == nullptr || canvas.screen->width != w || canvas.screen->height != h) {
      canvas.screen.reset();
      out = Pixels{};
      auto made = std::make_unique<DibDc>(w, h);
      if (!made->ok()) return ERROR_NOT_ENOUGH_MEMORY;
      canvas.screen = std::move(made);
    }
    HDC screen = GetDC(nullptr);
    const bool read = BitBlt(canvas.screen->dc, 0, 0, w, h, screen, src.left, src.top, SRCCOPY) != FALSE;
    const DWORD error = GetLastError();
    ReleaseDC(nullptr, screen);
    if (!read) {  // the buffer still holds an earlier rendering: no picture rather than that one
      out = Pixels{};
      return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
    out = Pixels{w, h, canvas.screen->bits};
  }
  if (holes.empty() || composed) return ERROR_SUCCESS;

  for (const Hole& hole : holes) canvas.willDrawOver(hole.local);
  for (const Hole& hole : holes)
    for (LONG y = hole.local.top; y < hole.local.bottom; ++y)
      std::fill_n(out.px + static_cast<std::size_t>(y) * w + hole.local.left, hole.local.right - hole.local.left,
                  background);
  for (const Hole& hole : holes)
    for (const Layer& layer : hole.layers) {
      const RECT& wr = layer.rect;
      const RECT local{wr.left - src.left, wr.top - src.top, wr.right - src.left, wr.bottom - src.top};
      DibDc& content = *canvas.content(wr.right - wr.left, wr.bottom - wr.top);
      RECT cut{};
      if (!content.ok() || !intersects(local, hole.local, &cut)) continue;
      // What the hole shows so far under the window's place, for what its print leaves unpainted
      // (the buffer last held another window of this size).
      for (LONG y = cut.top; y < cut.bottom; ++y)
        std::memcpy(content.bits + static_cast<std::size_t>(y - local.top) * (wr.right - wr.left) + (cut.left - local.left),
                    out.px + static_cast<std::size_t>(y) * w + cut.left, static_cast<std::size_t>(cut.right - cut.left) * 4);
      // Printed only where the hole shows it: the window may be the size of the screen.
      HRGN clip = CreateRectRgn(cut.left - local.left, cut.top - local.top, cut.right - local.left, cut.bottom - local.top);
      SelectClipRgn(content.dc, clip);
      DeleteObject(clip);
      const bool printed = PrintWindow(layer.hwnd, content.dc, PW_RENDERFULLCONTENT) != FALSE;
      SelectClipRgn(content.dc, nullptr);
      if (!printed) continue;
      for (LONG y = cut.top; y < cut.bottom; ++y)
        std::memcpy(out.px + static_cast<std::size_t>(y) * w + cut.left,
                    content.bits + static_cast<std::size_t>(y - local.top) * (wr.right - wr.left) + (cut.left - local.left),
                    static_cast<std::size_t>(cut.right - cut.left) * 4);
    }
  for (const Hole& hole : holes) canvas.drewOver(hole.local);
  return ERROR_SUCCESS;
}

// The pointer over the picture: drawn onto a copy of what lies under it, then put back.
void drawCursor(const RECT& src, Canvas& canvas) {
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  if (!GetCursorInfo(&ci) || (ci.flags & CURSOR_SHOWING) == 0 || ci.hCursor == nullptr) return;
  ICONINFO ii{};
  if (!GetIconInfo(ci.hCursor, &ii)) return;
  BITMAP bm{};
  const bool sized = GetObjectW(ii.hbmColor != nullptr ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm) != 0;
  const int cw = bm.bmWidth, ch = ii.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2;  // a mask holds AND and XOR
  if (ii.hbmMask != nullptr) DeleteObject(ii.hbmMask);
  if (ii.hbmColor != nullptr) DeleteObject(ii.hbmColor);
  if (!sized || cw <= 0 || ch <= 0) return;
  Pixels& pic = canvas.pic;
  const RECT at{ci.ptScreenPos.x - static_cast<LONG>(ii.xHotspot) - src.left,
                ci.ptScreenPos.y - static_cast<LONG>(ii.yHotspot) - src.top, 0, 0};
  const RECT shape{at.left, at.top, at.left + cw, at.top + ch};
  RECT cut{};
  if (!intersects(shape, RECT{0, 0, pic.width, pic.height}, &cut)) return;
  if (canvas.pointer == nullptr || canvas.pointer->width != cw || canvas.pointer->height != ch) {
    canvas.pointer = std::make_unique<DibDc>(cw, ch);
    if (!canvas.pointer->ok()) {
      canvas.pointer.reset();
      return;
    }
  }
  DibDc& dc = *canvas.pointer;
  const auto bytes = static_cast<std::size_t>(cut.right - cut.left) * 4;
  const auto under = [&](LONG y) { return pic.px + static_cast<std::size_t>(y) * pic.width + cut.left; };
  const auto drawn = [&](LONG y) {
    return dc.bits + static_cast<std::size_t>(y - shape.top) * cw + (cut.left - shape.left);
  };
  for (LONG y = cut.top; y < cut.bottom; ++y) std::memcpy(drawn(y), under(y), bytes);
  DrawIconEx(dc.dc, 0, 0, ci.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
  canvas.willDrawOver(cut);
  for (LONG y = cut.top; y < cut.bottom; ++y) std::memcpy(under(y), drawn(y), bytes);
  canvas.drewOver(cut);
}

bool isIdentity(const MAGCOLOREFFECT& e) {
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      if (e.transform[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

// (r, g, b, a, 1) times the matrix, each channel from 0 to 1.
void applyEffect(const MAGCOLOREFFECT& e, Pixels& pic) {
  if (isIdentity(e)) return;
  for (uint32_t& p : std::span(pic.px, pic.count())) {
    const float in[5] = {((p >> 16) & 0xFF) / 255.0f, ((p >> 8) & 0xFF) / 255.0f, (p & 0xFF) / 255.0f, 1.0f, 1.0f};
    uint32_t outPx = 0;
    for (int c = 0; c < 3; ++c) {
      float v = 0;
      for (int k = 0; k < 5; ++k) v += in[k] * e.transform[k][c];
      const auto byte = static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      outPx |= byte << (16 - 8 * c);
    }
    p = outPx;
  }
}

// The control's surface: the picture scaled by the transform from its top-left, clipped to the
// control, black where the picture does not reach.
void showOnControl(HWND control, const MAGTRANSFORM& t, Canvas& canvas, Presenter& presenter) {
  const Pixels& pic = canvas.pic;
  RECT cr{};
  GetWindowRect(control, &cr);
  const int cw = cr.right - cr.left;
  const int ch = cr.bottom - cr.top;
  if (cw <= 0 || ch <= 0) return;
  const int sw = std::max(1, static_cast<int>(std::lround(pic.width * t.v[0][0])));
  const int sh = std::max(1, static_cast<int>(std::lround(pic.height * t.v[1][1])));
  const uint32_t* from = pic.px;
  if (sw != pic.width || sh != pic.height) {
    canvas.scaled.resize(static_cast<std::size_t>(sw) * sh);
    libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(pic.px), pic.width * 4, pic.width, pic.height,
                      reinterpret_cast<uint8_t*>(canvas.scaled.data()), sw * 4, sw, sh, libyuv::kFilterBilinear);
    from = canvas.scaled.data();
  }
  // A control of the scaled picture's size shows it as it is.
  if (cw != sw || ch != sh) {
    canvas.surface.assign(static_cast<std::size_t>(cw) * ch, 0);
    for (int y = 0; y < std::min(ch, sh); ++y)
      std::memcpy(&canvas.surface[static_cast<std::size_t>(y) * cw], from + static_cast<std::size_t>(y) * sw,
                  static_cast<std::size_t>(std::min(cw, sw)) * 4);
    from = canvas.surface.data();
  }
  qev::win32::surface::set(control, cw, ch, from, cw);
  presenter.present(control, cw, ch, from);
}

// The callback's source: the picture in the reported format, rows top-down.
void deliver(HWND control, MagImageScalingCallback callback, qev::magnification::Format format, Canvas& canvas) {
  Pixels& pic = canvas.pic;
  using F = qev::magnification::Format;
  GUID guid = GUID_WICPixelFormat32bppBGRA;
  int bytes = 4;
  bool swap = false;  // red and blue change places
  switch (format) {
    case F::Bgra32: break;
    case F::Pbgra32: guid = GUID_WICPixelFormat32bppPBGRA; break;
    case F::Bgr32: guid = GUID_WICPixelFormat32bppBGR; break;
    case F::Rgba32: guid = GUID_WICPixelFormat32bppRGBA, swap = true; break;
    case F::Bgr24: guid = GUID_WICPixelFormat24bppBGR, bytes = 3; break;
    case F::Rgb24: guid = GUID_WICPixelFormat24bppRGB, bytes = 3, swap = true; break;
    case F::Unknown: guid = GUID{0x0badf00d, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; break;
  }
  const UINT stride = static_cast<UINT>((pic.width * bytes + 3) & ~3);
  const uint8_t* data = nullptr;
  if (bytes == 4 && !swap && (canvas.opaque || format == F::Bgr32)) {  // BGR32's fourth byte is no alpha
    data = reinterpret_cast<const uint8_t*>(pic.px);
  } else if (bytes == 4 && !swap) {
    // B, G, R in the picture's order: the picture itself, made opaque (a screen-sized pass on
    // every frame, where no kept picture is).
    makeOpaque(pic.px, pic.count());
    data = reinterpret_cast<const uint8_t*>(pic.px);
  } else {
    canvas.source.resize(static_cast<std::size_t>(stride) * pic.height);
    data = canvas.source.data();
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        const uint32_t p = pic.px[static_cast<std::size_t>(y) * pic.width + x];
        uint8_t* d = &canvas.source[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bytes];
        const uint8_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        d[0] = swap ? r : b;
        d[1] = g;
        d[2] = swap ? b : r;
        if (bytes == 4) d[3] = 0xFF;
      }
  }
  MAGIMAGEHEADER source{static_cast<UINT>(pic.width), static_cast<UINT>(pic.height), guid, stride, 0,
                        static_cast<SIZE_T>(stride) * pic.height};
  MAGIMAGEHEADER dest = source;
  dest.format = GUID_WICPixelFormat32bppBGRA;
  dest.stride = static_cast<UINT>(pic.width) * 4;
  dest.cbSize = static_cast<SIZE_T>(dest.stride) * pic.height;
  // The destination is the callback's to fill; what an earlier call left there is not cleared.
  canvas.dest.resize(dest.cbSize);
  const RECT whole{0, 0, pic.width, pic.height};
  callback(control, const_cast<uint8_t*>(data), source, canvas.dest.data(), dest, whole, whole, nullptr);
}

}  // namespace

extern "C" {

BOOL WINAPI MagInitialize() {
  State& s = state();
  std::lock_guard hold(s.lock);
  if (s.failures.initialize) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (s.initialized == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = magnifierProc;
    wc.hInstance = selfModule();
    wc.lpszClassName = WC_MAGNIFIERW;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return FALSE;
  }
  ++s.initialized;
  return TRUE;
}

BOOL WINAPI MagUninitialize() {
  State& s = state();
  std::lock_guard hold(s.lock);
  if (s.initialized == 0) return FALSE;
  if (--s.initialized == 0) UnregisterClassW(WC_MAGNIFIERW, selfModule());
  return TRUE;
}

// Renders at once: the rectangle into the control's surface (scaled by the transform) and, with a
// callback set, the source pixels to the callback before this returns.
BOOL WINAPI MagSetWindowSource(HWND hwnd, RECT rect) {
  Control copy;
  if (!withControl(hwnd, [&](Control& c) {
        c.source = rect;
        if (c.canvas == nullptr) c.canvas = std::make_shared<Canvas>();
        copy = c;
        return true;
      }))
    return FALSE;
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  State& s = state();
  qev::magnification::Format format;
  {
    std::lock_guard hold(s.lock);
    format = s.format;
  }
  // A source of the screen's 32-bit pixels without alpha is handed as the server gave them.
  const bool opaque = format != qev::magnification::Format::Bgr32;
  Canvas& canvas = *copy.canvas;
  std::lock_guard rendering(canvas.busy);
  if (const DWORD error = composeScreen(
          rect, copy.filterMode == MW_FILTERMODE_EXCLUDE ? copy.filter : std::vector<HWND>{}, opaque, canvas);
      error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if ((GetWindowLongW(hwnd, GWL_STYLE) & MS_SHOWMAGNIFIEDCURSOR) != 0) drawCursor(rect, canvas);
  if (!isIdentity(copy.effect)) {  // every pixel changes: the kept picture is read whole next time
    canvas.opaque = false;
    if (canvas.fromKept) canvas.kept.touchAll();
  }
  applyEffect(copy.effect, canvas.pic);
  // A hidden control that hands its pictures to a callback shows them to no one: its surface and
  // its presents are left out (screen-sized copies on every frame).
  if (copy.callback == nullptr || IsWindowVisible(hwnd)) showOnControl(hwnd, copy.transform, canvas, *copy.presenter);

  {
    std::lock_guard hold(s.lock);
    if (copy.callback != nullptr && s.passesWithoutCallback > 0) {
      --s.passesWithoutCallback;
      return TRUE;
    }
  }
  if (copy.callback != nullptr) deliver(hwnd, copy.callback, format, canvas);
  return TRUE;
}

BOOL WINAPI MagGetWindowSource(HWND hwnd, RECT* pRect) {
  if (pRect == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    *pRect = c.source;
    return true;
  });
}

BOOL WINAPI MagSetColorEffect(HWND hwnd, PMAGCOLOREFFECT pEffect) {
  return withControl(hwnd, [&](Control& c) {
    c.effect = pEffect != nullptr ? *pEffect : identityEffect();
    return true;
  });
}

BOOL WINAPI MagGetColorEffect(HWND hwnd, PMAGCOLOREFFECT pEffect) {
  if (pEffect == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    *pEffect = c.effect;
    return true;
  });
}

BOOL WINAPI MagSetWindowTransform(HWND hwnd, PMAGTRANSFORM pTransform) {
  if (pTransform == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    c.transform = *pTransform;
    return true;
  });
}

BOOL WINAPI MagGetWindowTransform(HWND hwnd, PMAGTRANSFORM pTransform) {
  if (pTransform == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    *pTransform = c.transform;
    return true;
  });
}

BOOL WINAPI MagSetWindowFilterList(HWND hwnd, DWORD dwFilterMode, int count, HWND* pHWND) {
  if (count < 0 || (count > 0 && pHWND == nullptr) ||
      (dwFilterMode != MW_FILTERMODE_EXCLUDE && dwFilterMode != MW_FILTERMODE_INCLUDE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return withControl(hwnd, [&](Control& c) {
    c.filterMode = dwFilterMode;
    c.filter.assign(pHWND, pHWND + count);
    return true;
  });
}

// The number of windows in the list; up to count of them copied.
int WINAPI MagGetWindowFilterList(HWND hwnd, DWORD* pdwFilterMode, int count, HWND* pHWND) {
  int n = 0;
  const BOOL ok = withControl(hwnd, [&](Control& c) {
    if (pdwFilterMode != nullptr) *pdwFilterMode = c.filterMode;
    n = static_cast<int>(c.filter.size());
    if (pHWND != nullptr)
      for (int i = 0; i < n && i < count; ++i) pHWND[i] = c.filter[i];
    return true;
  });
  return ok ? n : -1;
}

BOOL WINAPI MagSetImageScalingCallback(HWND hwnd, MagImageScalingCallback callback) {
  return withControl(hwnd, [&](Control& c) {
    c.callback = callback;
    return true;
  });
}

}  // extern "C"

namespace qev::magnification {

void setFailures(const Failures& f) {
  State& s = state();
  std::lock_guard hold(s.lock);
  s.failures = f;
}

void setReportedFormat(Format format) {
  State& s = state();
  std::lock_guard hold(s.lock);
  s.format = format;
}

void setBetweenDamageAndReadForTesting(std::function<void()> f) {
  std::lock_guard hold(g_testHookMutex);
  g_betweenDamageAndRead = std::move(f);
}

void skipCallbacks(int passes) {
  State& s = state();
  std::lock_guard hold(s.lock);
  s.passesWithoutCallback = passes;
}

int initializeCount() {
  State& s = state();
  std::lock_guard hold(s.lock);
  return s.initialized;
}

std::vector<HWND> filterList(HWND control, DWORD* mode) {
  State& s = state();
  std::lock_guard hold(s.lock);
  auto it = s.controls.find(control);
  if (it == s.controls.end()) return {};
  if (mode != nullptr) *mode = it->second.filterMode;
  return it->second.filter;
}

}  // namespace qev::magnification
