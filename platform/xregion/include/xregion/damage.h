// Taking what XDamage gathered for a kept picture (kept apart from row_bands.h: the X headers'
// macros stay with the readers that include them).
#pragma once

#include <windows.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <functional>
#include <vector>

namespace qev::xregion {

// The rectangles `damage` has gathered, taken from it (it starts gathering anew), and the events
// read off the connection, each handed to `seen` when given (the damage notices of other damage
// objects of the connection among them). Taken before the reads: a change drawn between the two is
// read now and again next time, never lost.
std::vector<RECT> takeDamage(Display* dpy, Damage damage, const std::function<void(const XEvent&)>& seen = {});

// The same in two steps, for a reader that sends its reads between them and so waits once: what
// `damage` gathered moved into a region of its own (requests only, nothing waited for), then the
// region's rectangles fetched (its reply comes after everything sent before it) and the region
// destroyed, the events read handed to `seen` as above.
XserverRegion subtractDamage(Display* dpy, Damage damage);
std::vector<RECT> fetchDamage(Display* dpy, XserverRegion parts, const std::function<void(const XEvent&)>& seen = {});

}  // namespace qev::xregion
