// Stand-in of the beauty-effect library. No face tracking and no model: person and background are
// told apart by a green colour key, and the effects are small shaders of its own.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "effect/bef_effect_ai_api.h"
#include "effect/effect_testing.h"

#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

#define BEF_GLES_ENTRIES(X)                                                                      \
  X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glGetShaderiv) X(glDeleteShader)     \
  X(glCreateProgram) X(glAttachShader) X(glLinkProgram) X(glGetProgramiv) X(glDeleteProgram)    \
  X(glUseProgram) X(glGetAttribLocation) X(glGetUniformLocation) X(glUniform1i) X(glUniform1f)  \
  X(glUniform2f) X(glEnableVertexAttribArray) X(glDisableVertexAttribArray)                     \
  X(glVertexAttribPointer) X(glActiveTexture) X(glBindTexture) X(glGenTextures)                 \
  X(glDeleteTextures) X(glTexParameteri) X(glTexImage2D) X(glPixelStorei) X(glGenFramebuffers)  \
  X(glDeleteFramebuffers) X(glBindFramebuffer) X(glFramebufferTexture2D) X(glViewport)          \
  X(glDrawArrays) X(glGetIntegerv) X(glGetError)

struct Gles {
#define BEF_DECL(name) decltype(&::name) name = nullptr;
  BEF_GLES_ENTRIES(BEF_DECL)
#undef BEF_DECL
};

struct Effect {
  int id = 0;
  int renderApi = 0;
  int width = 0, height = 0;
  bool initialised = false;
  std::vector<std::string> nodes;  // applied nodes
  std::map<std::string, std::map<std::string, float>> nodeKeys;
  std::string sticker;
  std::map<std::string, std::string> cacheTextures;
  // GL objects, made in the drawing context on first use.
  GLuint program = 0, framebuffer = 0, background = 0;
  std::string backgroundPath;  // the image in `background`
};

struct Library {
  std::mutex mu;
  std::set<Effect*> live;
  int nextId = 1;
  std::vector<bef_testing::Call> calls;
  std::map<std::string, std::deque<int>> programmed;
  bool eglLoaded = false, glesLoaded = false;
  decltype(&::eglGetCurrentContext) getCurrentContext = nullptr;
  Gles gl;
  int draws = 0;
};

Library& lib() {
  static Library* l = new Library;  // outlives every static destructor that may still call in
  return *l;
}

std::string handleText(Library& l, bef_effect_handle_t h) {
  if (!h) return "0";
  auto* e = static_cast<Effect*>(h);
  return l.live.count(e) ? std::to_string(e->id) : "?";
}
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
std::string str(const char* s) { return s ? s : "(null)"; }

// Records the call; true with *result set when a programmed result replaces it.
bool record(Library& l, const char* fn, std::vector<std::string> args, int* result) {
  l.calls.push_back({fn, std::move(args)});
  auto it = l.programmed.find(fn);
  if (it == l.programmed.end() || it->second.empty()) return false;
  *result = it->second.front();
  it->second.pop_front();
  return true;
}

Effect* live(Library& l, bef_effect_handle_t h) {
  auto* e = static_cast<Effect*>(h);
  return l.live.count(e) ? e : nullptr;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char* kVertex =
    "attribute vec2 a_pos;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

// Mode 1 replaces the keyed background by u_bg, mode 2 blurs it; beauty acts on the person.
const char* kFragment =
    "precision highp float;\n"
    "varying vec2 v_uv;\n"
    "uniform sampler2D u_tex;\n"
    "uniform sampler2D u_bg;\n"
    "uniform vec2 u_texel;\n"
    "uniform float u_smooth;\n"
    "uniform float u_whiten;\n"
    "uniform float u_sharp;\n"
    "uniform int u_mode;\n"
    "bool keyed(vec3 c) { return c.g > 0.5 && c.r < 0.4 && c.b < 0.4; }\n"
    "vec3 blur(vec2 uv, float r) {\n"
    "  vec3 s = vec3(0.0);\n"
    "  for (int dx = -2; dx <= 2; dx++)\n"
    "    for (int dy = -2; dy <= 2; dy++)\n"
    "      s += texture2D(u_tex, uv + vec2(float(dx), float(dy)) * u_texel * r).rgb;\n"
    "  return s / 25.0;\n"
    "}\n"
    "void main() {\n"
    "  vec4 src = texture2D(u_tex, v_uv);\n"
    "  bool bg = keyed(src.rgb);\n"
    "  if (u_mode == 1 && bg) { gl_FragColor = vec4(texture2D(u_bg, v_uv).rgb, src.a); return; }\n"
    "  if (u_mode == 2 && bg) { gl_FragColor = vec4(blur(v_uv, 2.0), src.a); return; }\n"
    "  vec3 c = src.rgb;\n"
    "  if (u_smooth > 0.0 || u_sharp > 0.0) {\n"
    "    vec3 b = blur(v_uv, 1.0);\n"
    "    c = mix(c, b, u_smooth);\n"
    "    c += u_sharp * 0.5 * (src.rgb - b);\n"
    "  }\n"
    "  c += (1.0 - c) * u_whiten * 0.3;\n"
    "  gl_FragColor = vec4(clamp(c, 0.0, 1.0), src.a);\n"
    "}\n";

GLuint compile(const Gles& gl, GLenum type, const char* text) {
  GLuint s = gl.glCreateShader(type);
  gl.glShaderSource(s, 1, &text, nullptr);
  gl.glCompileShader(s);
  GLint ok = 0;
  gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    gl.glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint buildProgram(const Gles& gl) {
  GLuint vs = compile(gl, GL_VERTEX_SHADER, kVertex);
  GLuint fs = compile(gl, GL_FRAGMENT_SHADER, kFragment);
  GLuint p = 0;
  if (vs && fs) {
    p = gl.glCreateProgram();
    gl.glAttachShader(p, vs);
    gl.glAttachShader(p, fs);
    gl.glLinkProgram(p);
    GLint ok = 0;
    gl.glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
      gl.glDeleteProgram(p);
      p = 0;
    }
  }
  if (vs) gl.glDeleteShader(vs);
  if (fs) gl.glDeleteShader(fs);
  return p;
}

// A background image of more pixels than this is refused before it is decoded: 64 Mpx, 256 MB
// as RGBA, more than a 48 Mpx photograph. The picture it replaces is a video frame.
constexpr long long kMaxBackgroundPixels = 1LL << 26;

// Loads the cached background image into a texture; a missing or unreadable file leaves none.
// False when the image was refused: more pixels than the bound (read from its header, before
// decoding), or a texture the driver would not make (wider than it takes, out of memory); the
// picture is left as it is then, as for an unreadable file.
[[nodiscard]] bool refreshBackground(const Gles& gl, Effect& e) {
  auto it = e.cacheTextures.find("BCCustomBackground");
  std::string path = it == e.cacheTextures.end() ? "" : it->second;
  if (path == e.backgroundPath) return true;
  e.backgroundPath = path;
  if (e.background) {
    gl.glDeleteTextures(1, &e.background);
    e.background = 0;
  }
  if (path.empty()) return true;
  // One open file for the header and the pixels: the size checked is the size decoded.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return true;
  int w = 0, h = 0, n = 0;
  const bool known = stbi_info_from_file(file, &w, &h, &n) != 0;
  if (known && static_cast<long long>(w) * h > kMaxBackgroundPixels) {
    std::fclose(file);
    return false;
  }
  unsigned char* px = known ? stbi_load_from_file(file, &w, &h, &n, 4) : nullptr;
  std::fclose(file);
  if (!px) return true;
  // The caller's errors are not the upload's (each read clears one flag; a driver keeps a few).
  for (int i = 0; i < 8 && gl.glGetError() != GL_NO_ERROR; ++i) {
  }
  gl.glGenTextures(1, &e.background);
  gl.glBindTexture(GL_TEXTURE_2D, e.background);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Image rows run top-down, texture rows bottom-up: the picture's rows are top-down as well.
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  const bool made = gl.glGetError() == GL_NO_ERROR;
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  stbi_image_free(px);
  if (!made) {  // a texture without storage would draw the background black
    gl.glDeleteTextures(1, &e.background);
    e.background = 0;
  }
  return made;
}

float keyOf(const Effect& e, const char* key) {
  for (auto& n : e.nodes) {
    if (!endsWith(n, "beauty_Android_lite")) continue;
    auto it = e.nodeKeys.find(n);
    if (it == e.nodeKeys.end()) return 0.f;
    auto k = it->second.find(key);
    return k == it->second.end() ? 0.f : k->second;
  }
  return 0.f;
}

int draw(Library& l, Effect& e, GLuint input, GLuint output) {
  const Gles& gl = l.gl;
  if (!e.program) e.program = buildProgram(gl);
  if (!e.program) return BEF_RESULT_FAIL;
  if (!e.framebuffer) gl.glGenFramebuffers(1, &e.framebuffer);
  int mode = 0;
  if (endsWith(e.sticker, "matting_bg")) mode = 1;
  else if (endsWith(e.sticker, "background_blur")) mode = 2;
  // A refused background is reported by the draw that met it; later draws leave the picture.
  const bool backgroundTaken = refreshBackground(gl, e);
  if (mode == 1 && !e.background) mode = 0;

  GLint savedFb = 0, savedProgram = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFb);
  gl.glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, e.framebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
  gl.glViewport(0, 0, e.width, e.height);
  gl.glUseProgram(e.program);
  gl.glActiveTexture(GL_TEXTURE1);
  gl.glBindTexture(GL_TEXTURE_2D, e.background);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, input);
  gl.glUniform1i(gl.glGetUniformLocation(e.program, "u_tex"), 0);
  gl.glUniform1i(gl.glGetUniformLocation(e.program, "u_bg"), 1);
  gl.glUniform2f(gl.glGetUniformLocation(e.program, "u_texel"), 1.f / e.width, 1.f / e.height);
  gl.glUniform1f(gl.glGetUniformLocation(e.program, "u_smooth"), keyOf(e, "smooth"));
  gl.glUniform1f(gl.glGetUniformLocation(e.program, "u_whiten"), keyOf(e, "whiten"));
  gl.glUniform1f(gl.glGetUniformLocation(e.program, "u_sharp"), keyOf(e, "sharp"));
  gl.glUniform1i(gl.glGetUniformLocation(e.program, "u_mode"), mode);
  static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  GLint pos = gl.glGetAttribLocation(e.program, "a_pos");
  gl.glEnableVertexAttribArray(pos);
  gl.glVertexAttribPointer(pos, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.glDisableVertexAttribArray(pos);
  gl.glActiveTexture(GL_TEXTURE1);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  gl.glUseProgram(savedProgram);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, savedFb);
  ++l.draws;
  return gl.glGetError() == GL_NO_ERROR && backgroundTaken ? BEF_RESULT_SUC : BEF_RESULT_FAIL;
}

bool isFolder(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" {

int bef_effect_ai_load_egl_library_with_func(bef_effect_gl_lookup_t lookup) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {lookup ? "func" : "null"}, &r)) return r;
  void* f = lookup ? lookup("eglGetCurrentContext") : nullptr;
  l.getCurrentContext = reinterpret_cast<decltype(l.getCurrentContext)>(f);
  l.eglLoaded = f != nullptr;
  return l.eglLoaded ? BEF_RESULT_SUC : BEF_RESULT_GL_NOT_LOADED;
}

int bef_effect_ai_load_glesv2_library_with_func(bef_effect_gl_lookup_t lookup) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {lookup ? "func" : "null"}, &r)) return r;
  Gles gl;
  bool all = lookup != nullptr;
#define BEF_RESOLVE(name)                                                           \
  if (all) gl.name = reinterpret_cast<decltype(gl.name)>(lookup(#name));            \
  all = all && gl.name;
  BEF_GLES_ENTRIES(BEF_RESOLVE)
#undef BEF_RESOLVE
  l.gl = all ? gl : Gles{};
  l.glesLoaded = all;
  return all ? BEF_RESULT_SUC : BEF_RESULT_GL_NOT_LOADED;
}

int bef_effect_ai_create(bef_effect_handle_t* handle) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {}, &r)) return r;
  if (!handle) return BEF_RESULT_FAIL;
  auto* e = new Effect;
  e->id = l.nextId++;
  l.live.insert(e);
  *handle = e;
  return BEF_RESULT_SUC;
}

int bef_effect_ai_set_render_api(bef_effect_handle_t handle, int api) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle), std::to_string(api)}, &r)) return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  e->renderApi = api;
  return BEF_RESULT_SUC;
}

int bef_effect_ai_init(bef_effect_handle_t handle, int width, int height, const char* modelFolder,
                       const char* device) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__,
             {handleText(l, handle), std::to_string(width), std::to_string(height),
              str(modelFolder), str(device)},
             &r))
    return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  if (!isFolder(modelFolder)) return BEF_RESULT_FILE_NOT_FOUND;
  e->width = width;
  e->height = height;
  e->initialised = true;
  return BEF_RESULT_SUC;
}

int bef_effect_ai_composer_set_mode(bef_effect_handle_t handle, int mode, int order) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle), std::to_string(mode), std::to_string(order)}, &r))
    return r;
  return live(l, handle) ? BEF_RESULT_SUC : BEF_RESULT_INVALID_HANDLE;
}

int bef_effect_ai_composer_set_nodes(bef_effect_handle_t handle, const char** nodes, int count) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  std::vector<std::string> args{handleText(l, handle), std::to_string(count)};
  std::vector<std::string> applied;
  for (int i = 0; nodes && i < count; ++i) applied.push_back(str(nodes[i]));
  args.insert(args.end(), applied.begin(), applied.end());
  int r = 0;
  if (record(l, __func__, std::move(args), &r)) return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  if (count < 0 || (count > 0 && !nodes)) return BEF_RESULT_FAIL;
  e->nodes = std::move(applied);
  return BEF_RESULT_SUC;
}

int bef_effect_ai_composer_update_node(bef_effect_handle_t handle, const char* node,
                                       const char* key, float value) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle), str(node), str(key), num(value)}, &r)) return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  if (!node || !key) return BEF_RESULT_FAIL;
  e->nodeKeys[node][key] = value;
  return BEF_RESULT_SUC;
}

int bef_effect_ai_set_effect(bef_effect_handle_t handle, const char* stickerPath) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle), str(stickerPath)}, &r)) return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  e->sticker = stickerPath ? stickerPath : "";
  return BEF_RESULT_SUC;
}

int bef_effect_ai_set_render_cache_texture(bef_effect_handle_t handle, const char* key,
                                           const char* imagePath) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle), str(key), str(imagePath)}, &r)) return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  if (!key) return BEF_RESULT_FAIL;
  e->cacheTextures[key] = imagePath ? imagePath : "";
  return BEF_RESULT_SUC;
}

int bef_effect_ai_set_width_height(bef_effect_handle_t handle, int width, int height) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle), std::to_string(width), std::to_string(height)},
             &r))
    return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  if (width < 1 || height < 1) return BEF_RESULT_FAIL;
  e->width = width;
  e->height = height;
  return BEF_RESULT_SUC;
}

int bef_effect_ai_algorithm_texture(bef_effect_handle_t handle, uint32_t texture, double seconds) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle), std::to_string(texture), num(seconds)}, &r))
    return r;
  return live(l, handle) ? BEF_RESULT_SUC : BEF_RESULT_INVALID_HANDLE;
}

int bef_effect_ai_process_texture(bef_effect_handle_t handle, uint32_t input, uint32_t output,
                                  double seconds) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__,
             {handleText(l, handle), std::to_string(input), std::to_string(output), num(seconds)},
             &r))
    return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  if (!l.eglLoaded || !l.glesLoaded) return BEF_RESULT_GL_NOT_LOADED;
  if (!e->initialised) return BEF_RESULT_NOT_INITIALISED;
  if (!l.getCurrentContext() || e->width < 1 || e->height < 1) return BEF_RESULT_FAIL;
  return draw(l, *e, input, output);
}

int bef_effect_ai_destroy(bef_effect_handle_t handle) {
  Library& l = lib();
  std::lock_guard lk(l.mu);
  int r = 0;
  if (record(l, __func__, {handleText(l, handle)}, &r)) return r;
  Effect* e = live(l, handle);
  if (!e) return BEF_RESULT_INVALID_HANDLE;
  // Without a current context the GL names belong to nobody we can reach: free only our memory.
  if (l.eglLoaded && l.glesLoaded && l.getCurrentContext()) {
    if (e->program) l.gl.glDeleteProgram(e->program);
    if (e->framebuffer) l.gl.glDeleteFramebuffers(1, &e->framebuffer);
    if (e->background) l.gl.glDeleteTextures(1, &e->background);
  }
  l.live.erase(e);
  delete e;
  return BEF_RESULT_SUC;
}

}  // extern "C"

namespace bef_testing {

std::vector<Call> Calls() {
  std::lock_guard lk(lib().mu);
  return lib().calls;
}
void ClearCalls() {
  std::lock_guard lk(lib().mu);
  lib().calls.clear();
}
void SetNextResult(const std::string& function, int result) {
  std::lock_guard lk(lib().mu);
  lib().programmed[function].push_back(result);
}
void ForgetLoaders() {
  std::lock_guard lk(lib().mu);
  lib().eglLoaded = lib().glesLoaded = false;
  lib().getCurrentContext = nullptr;
  lib().gl = Gles{};
}
int LiveHandles() {
  std::lock_guard lk(lib().mu);
  return static_cast<int>(lib().live.size());
}
int Draws() {
  std::lock_guard lk(lib().mu);
  return lib().draws;
}

}  // namespace bef_testing
