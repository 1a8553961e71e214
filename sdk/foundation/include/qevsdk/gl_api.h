// Process-wide EGL and OpenGL ES entry-point tables. `CommonInfo::LoadGLLibraries` fills them
// from the graphics libraries it loads; the beauty-effect code calls EGL and GLES only through
// them, so an entry that could not be resolved stays null and is never called. Tests may replace
// one entry to script a failure and must put it back.
//
// Threading: filled under CommonInfo's lock before the worker thread uses them; read without a
// lock afterwards (entries change only in tests, while no other thread draws).
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <string>

namespace qev::gl {

#define QEV_EGL_ENTRIES(X)                                                                       \
  X(eglGetDisplay) X(eglGetPlatformDisplay) X(eglInitialize) X(eglTerminate) X(eglChooseConfig) \
  X(eglCreatePbufferSurface) X(eglDestroySurface) X(eglCreateContext) X(eglDestroyContext)      \
  X(eglMakeCurrent) X(eglGetCurrentContext) X(eglQueryString) X(eglGetError)        \
  X(eglReleaseThread)

#define QEV_GLES_ENTRIES(X)                                                                        \
  X(glGenFramebuffers) X(glDeleteFramebuffers) X(glBindFramebuffer) X(glFramebufferTexture2D)     \
  X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glGetShaderiv) X(glDeleteShader)       \
  X(glCreateProgram) X(glAttachShader) X(glLinkProgram) X(glGetProgramiv) X(glDeleteProgram)      \
  X(glUseProgram) X(glGetAttribLocation) X(glGetUniformLocation) X(glUniform1i) X(glUniform1f)    \
  X(glUniform2fv) X(glUniform4fv) X(glUniformMatrix4fv) X(glEnableVertexAttribArray)              \
  X(glVertexAttribPointer) X(glActiveTexture) X(glBindTexture) X(glGenTextures)                   \
  X(glDeleteTextures) X(glIsTexture) X(glTexParameteri) X(glTexImage2D) X(glPixelStorei)          \
  X(glReadPixels) X(glViewport) X(glClearColor) X(glDrawArrays) X(glGetError) X(glGetIntegerv)    \
  X(glFinish)

// ANGLE's program-cache control; absent from Mesa, so usually null.
using ProgramCacheResizeFn = EGLint(EGLAPIENTRY*)(EGLDisplay, EGLint, EGLint);

struct EglTable {
#define QEV_GL_DECL(name) decltype(&::name) name = nullptr;
  QEV_EGL_ENTRIES(QEV_GL_DECL)
  ProgramCacheResizeFn eglProgramCacheResizeANGLE = nullptr;
};

struct GlesTable {
  QEV_GLES_ENTRIES(QEV_GL_DECL)
  // OpenGL ES 3.1; null on older libraries. Tests read texture sizes with it.
  decltype(&::glGetTexLevelParameteriv) glGetTexLevelParameteriv = nullptr;
#undef QEV_GL_DECL
};

extern EglTable egl;
extern GlesTable gles;

// Every required entry of the table is resolved (the optional ones may be null).
bool EglComplete();
bool GlesComplete();

// Name lookups over the loaded libraries (null before loading or for an unknown name); these are
// what the effect library's loaders receive.
void* EglLookup(const char* name);
void* GlesLookup(const char* name);

// Loads the two libraries (a name with '/' is a path) and fills the tables; an entry of a library
// that did not load stays null. Returns whether both libraries are loaded. Called by
// CommonInfo::LoadGLLibraries under its lock.
bool LoadLibraries(const std::string& eglName, const std::string& glesName);
bool LibrariesLoaded();
// Keeps the graphics driver that EGL loaded for its display in memory until the process ends.
// Mesa unloads it when the last display is terminated, and with it the state of its shader
// compiler; a worker that makes a new context then starts cold, and leak checkers see the
// driver's caches as lost. Call after a display initialised; later calls do nothing.
void PinDriver();
// Forgets the loaded libraries and empties both tables (the next load starts again).
void UnloadLibraries();

}  // namespace qev::gl
