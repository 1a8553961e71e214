#include "qev/bench/xshm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace qev::bench {

bool StartXvfb(benchmark::State& state, qev::testsupport::Xvfb& xvfb, int width, int height) {
  if (xvfb.start(width, height)) return true;
  state.SkipWithError(("no Xvfb: " + xvfb.why()).c_str());
  return false;
}

BareShm::BareShm(const std::string& name, int width, int height) {
  dpy = XOpenDisplay(name.c_str());
  if (dpy == nullptr || !XShmQueryExtension(dpy)) return;
  const int s = DefaultScreen(dpy);
  img = XShmCreateImage(dpy, DefaultVisual(dpy, s), static_cast<unsigned>(DefaultDepth(dpy, s)), ZPixmap, nullptr,
                        &seg_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  seg_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
  seg_.shmaddr = img->data = static_cast<char*>(shmat(seg_.shmid, nullptr, 0));
  seg_.readOnly = False;
  XShmAttach(dpy, &seg_);
  XSync(dpy, False);
  shmctl(seg_.shmid, IPC_RMID, nullptr);
  ok = true;
}

BareShm::~BareShm() {
  if (ok) {
    XShmDetach(dpy, &seg_);
    XSync(dpy, False);
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(seg_.shmaddr);
  }
  if (dpy != nullptr) XCloseDisplay(dpy);
}

}  // namespace qev::bench
