#include "quira/QzGLShader.h"

#include <GL/glew.h>

#include <cstring>

#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {

const char kVertex300[] = R"(#version 300 es
precision mediump float;
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aTexCoord;
uniform mat4 transform;
uniform mat4 rotMat;
uniform mat4 viewTrans;
out vec2 vTexCoord;
out vec2 vPaintPos;
void main() {
  vec4 p = rotMat * vec4(aPos, 1.0);
  gl_Position = transform * p;
  vTexCoord = aTexCoord;
  vPaintPos = (viewTrans * p).xy;
}
)";

// Shared body of both fragment sets; TEXTURE and the output differ.
#define QZ_FRAGMENT_BODY                                                                       \
  "uniform int type;\n"                                                                        \
  "uniform sampler2D tex;\n"                                                                   \
  "uniform vec4 innerColor;\n"                                                                 \
  "uniform vec4 outerColor;\n"                                                                 \
  "uniform vec2 extent;\n"                                                                     \
  "uniform mat3 paintMat;\n"                                                                   \
  "uniform float radius;\n"                                                                    \
  "uniform float feather;\n"                                                                   \
  "uniform float strokeMult;\n"                                                                \
  "uniform float strokeThr;\n"                                                                 \
  "float roundRectDistance(vec2 p, vec2 halfSize, float r) {\n"                                \
  "  vec2 q = abs(p) - (halfSize - vec2(r));\n"                                                \
  "  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;\n"                             \
  "}\n"                                                                                        \
  "vec4 shade() {\n"                                                                           \
  "  if (type == 1) {\n"                                                                       \
  "    float a = min(1.0, (1.0 - abs(2.0 * vTexCoord.x - 1.0)) * strokeMult) *\n"              \
  "              min(1.0, vTexCoord.y);\n"                                                     \
  "    if (a < strokeThr) discard;\n"                                                          \
  "    vec2 p = (paintMat * vec3(vPaintPos, 1.0)).xy;\n"                                       \
  "    float d = clamp((roundRectDistance(p, extent, radius) + feather * 0.5) / feather,\n"    \
  "                    0.0, 1.0);\n"                                                           \
  "    return mix(innerColor, outerColor, d) * a;\n"                                           \
  "  }\n"                                                                                      \
  "  if (type == 2) return TEXTURE(tex, vTexCoord);\n"                                         \
  "  if (type == 3) return TEXTURE(tex, vTexCoord) * innerColor;\n"                            \
  "  return innerColor;\n"                                                                     \
  "}\n"

const char kFragment300[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "#define TEXTURE texture\n"
    "in vec2 vTexCoord;\n"
    "in vec2 vPaintPos;\n"
    "out vec4 FragColor;\n" QZ_FRAGMENT_BODY "void main() { FragColor = shade(); }\n";

const char kVertex100[] = R"(#version 100
precision mediump float;
attribute vec3 aPos;
attribute vec2 aTexCoord;
uniform mat4 transform;
uniform mat4 rotMat;
uniform mat4 viewTrans;
varying vec2 vTexCoord;
varying vec2 vPaintPos;
void main() {
  vec4 p = rotMat * vec4(aPos, 1.0);
  gl_Position = transform * p;
  vTexCoord = aTexCoord;
  vPaintPos = (viewTrans * p).xy;
}
)";

const char kFragment100[] =
    "#version 100\n"
    "precision mediump float;\n"
    "#define TEXTURE texture2D\n"
    "varying vec2 vTexCoord;\n"
    "varying vec2 vPaintPos;\n" QZ_FRAGMENT_BODY "void main() { gl_FragColor = shade(); }\n";

void identity4(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.f;
}

// Compiles one stage; 0 after logging the info log.
GLuint compileStage(GLenum kind, const char* source, const char* what) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  char log[1024] = {};
  glGetShaderInfoLog(s, sizeof log, nullptr, log);
  log[sizeof log - 1] = 0;
  QUIRA_LOG(1, "QzGLShader::LoadShader compile " << what << " shader error " << log);
  glDeleteShader(s);
  return 0;
}

}  // namespace

QzGLShader::QzGLShader() {
  identity4(transform_);
  identity4(viewTrans_);
  std::memset(paintMat_, 0, sizeof paintMat_);
  paintMat_[0] = paintMat_[4] = paintMat_[8] = 1.f;
}

QzGLShader::~QzGLShader() {
  if (program_) glDeleteProgram(program_);
}

std::uint32_t QzGLShader::LoadShader(const char* vertexSource, const char* fragmentSource) {
  GLuint vs = compileStage(GL_VERTEX_SHADER, vertexSource, "vertex");
  if (!vs) return 0;
  GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragmentSource, "fragment");
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  if (program_) glDeleteProgram(program_);
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program_, sizeof log, nullptr, log);
    log[sizeof log - 1] = 0;
    QUIRA_LOG(1, "QzGLShader::LoadShader link program error " << log);
    return 0;
  }
  glValidateProgram(program_);
  glUseProgram(program_);
  QUIRA_LOG(3, "QzGLShader::LoadShader success " << program_ << "," << glGetError());
  return program_;
}

void QzGLShader::setMatrices(const float* transform, const float* viewTrans) {
  if (transform) std::memcpy(transform_, transform, sizeof transform_);
  if (viewTrans) std::memcpy(viewTrans_, viewTrans, sizeof viewTrans_);
}

void QzGLShader::useProgram() {
  glUseProgram(program_);
  GLint loc = glGetUniformLocation(program_, "transform");
  if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, transform_);
  glUniformMatrix4fv(glGetUniformLocation(program_, "viewTrans"), 1, GL_FALSE, viewTrans_);
  glUniform1f(glGetUniformLocation(program_, "strokeThr"), -1.f);
  glUniformMatrix3fv(glGetUniformLocation(program_, "paintMat"), 1, GL_FALSE, paintMat_);
  glUniform2f(glGetUniformLocation(program_, "extent"), 0.f, 0.f);
  glUniform1f(glGetUniformLocation(program_, "radius"), 0.f);
  glUniform1f(glGetUniformLocation(program_, "feather"), 1.f);
}

QzGLShaderManager* QzGLShaderManager::getInstance() {
  static QzGLShaderManager* instance = new QzGLShaderManager();
  return instance;
}

QzShaderSources QzGLShaderManager::sources300es() { return {kVertex300, kFragment300}; }
QzShaderSources QzGLShaderManager::sources100() { return {kVertex100, kFragment100}; }

QzGLShader* QzGLShaderManager::createShader() { return createShaderFrom(sources300es(), sources100()); }

QzGLShader* QzGLShaderManager::createShaderFrom(const QzShaderSources& first, const QzShaderSources& fallback) {
  auto* shader = new QzGLShader();
  if (shader->LoadShader(first.vertex, first.fragment)) return shader;
  QUIRA_LOG(3, "QzGLShaderManager::createShader rollback to 2.0 version");
  if (!shader->LoadShader(fallback.vertex, fallback.fragment)) {
    QUIRA_LOG(1, "QzGLShaderManager::createShader 2.0 version failed");
    delete shader;  // deletes a half-made program
    return nullptr;
  }
  QUIRA_LOG(3, "QzGLShaderManager::createShader 2.0 version success");
  setVersion(2, 0);
  return shader;
}

void QzGLShaderManager::getVersion(std::int32_t& major, std::int32_t& minor) const {
  major = major_;
  minor = minor_;
}

void QzGLShaderManager::setVersion(std::int32_t major, std::int32_t minor) {
  major_ = major;
  minor_ = minor;
}

}  // namespace quira
