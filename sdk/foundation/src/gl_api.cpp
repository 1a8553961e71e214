#include "qevsdk/gl_api.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>

namespace qev::gl {

EglTable egl;
GlesTable gles;

namespace {
void* eglLib = nullptr;
void* glesLib = nullptr;

void* sym(void* lib, const char* name) { return lib && name ? dlsym(lib, name) : nullptr; }
}  // namespace

bool EglComplete() {
  bool all = true;
#define QEV_GL_CHECK(name) all = all && egl.name;
  QEV_EGL_ENTRIES(QEV_GL_CHECK)
#undef QEV_GL_CHECK
  return all;
}

bool GlesComplete() {
  bool all = true;
#define QEV_GLES_CHECK(name) all = all && gles.name;
  QEV_GLES_ENTRIES(QEV_GLES_CHECK)
  return all;
}

void* EglLookup(const char* name) { return sym(eglLib, name); }
void* GlesLookup(const char* name) { return sym(glesLib, name); }

bool LoadLibraries(const std::string& eglName, const std::string& glesName) {
  // RTLD_LOCAL: the entry points are reached through the tables only.
  if (!eglLib) {
    eglLib = dlopen(eglName.c_str(), RTLD_NOW | RTLD_LOCAL);
    EglTable t;
#define QEV_GL_RESOLVE(name) t.name = reinterpret_cast<decltype(t.name)>(sym(lib, #name));
    void* lib = eglLib;
    QEV_EGL_ENTRIES(QEV_GL_RESOLVE)
    t.eglProgramCacheResizeANGLE =
        reinterpret_cast<ProgramCacheResizeFn>(sym(eglLib, "eglProgramCacheResizeANGLE"));
    egl = t;
  }
  if (!glesLib) {
    glesLib = dlopen(glesName.c_str(), RTLD_NOW | RTLD_LOCAL);
    GlesTable t;
    void* lib = glesLib;
    QEV_GLES_ENTRIES(QEV_GL_RESOLVE)
#undef QEV_GL_RESOLVE
    t.glGetTexLevelParameteriv = reinterpret_cast<decltype(t.glGetTexLevelParameteriv)>(
        sym(glesLib, "glGetTexLevelParameteriv"));
    gles = t;
  }
  return eglLib && glesLib;
}

void PinDriver() {
  static std::mutex mu;
  static bool pinned = false;
  std::lock_guard lk(mu);
  if (pinned) return;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* flag) {
        const char* name = info->dlpi_name;
        if (name && std::strstr(name, "/dri/") && std::strstr(name, "_dri.so")) {
          // An extra reference, never dropped.
          if (dlopen(name, RTLD_NOW | RTLD_NOLOAD)) *static_cast<bool*>(flag) = true;
        }
        return 0;
      },
      &pinned);
}

bool LibrariesLoaded() { return eglLib && glesLib; }

void UnloadLibraries() {
  // The handles are dropped, not closed: a driver may still hold threads or state in them.
  eglLib = glesLib = nullptr;
  egl = EglTable{};
  gles = GlesTable{};
}

}  // namespace qev::gl
