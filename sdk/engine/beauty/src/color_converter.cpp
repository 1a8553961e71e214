#include "qevbeauty/color_converter.h"

#include "qevsdk/gl_api.h"

namespace BEF {

namespace {

const auto& gl = qev::gl::gles;

const char* kVertexShader =
    "\nattribute vec3 attPosition;\nattribute vec2 attUV;\nvarying vec2 textureCoordinate;\n"
    "uniform float u_flipX;\nuniform float u_flipY;\nvoid main()\n{\n"
    "    gl_Position = vec4(attPosition.xy * vec2(u_flipX, u_flipY), attPosition.z, 1.);\n"
    "    textureCoordinate = attUV;\n}\n";

const char* kCopyShader =
    "\nvarying vec2 textureCoordinate;\nuniform sampler2D u_inputTexture;\n\nvoid main()\n{\n"
    "    vec4 color = texture2D(u_inputTexture, textureCoordinate);\n"
    "    gl_FragColor = vec4(color.r, color.g, color.b, color.a);\n}\n";

const char* kSwapShader =
    "\nvarying vec2 textureCoordinate;\nuniform sampler2D u_inputTexture;\n\nvoid main()\n{\n"
    "    vec4 color = texture2D(u_inputTexture, textureCoordinate);\n"
    "    gl_FragColor = vec4(color.b, color.g, color.r, color.a);\n}\n";

#define QEV_YUV_UNIFORMS                                                                       \
  "\nvarying vec2 textureCoordinate;\nuniform sampler2D u_inputTexture;\n"                     \
  "uniform vec4 u_rangeMin;\nuniform vec4 u_rangeMax;\nuniform mat4 u_yuvMat;\n"               \
  "uniform vec2 u_outputSize;\n"

const char* kYuy2Shader = QEV_YUV_UNIFORMS
    "void main()\n{\n"
    "    vec2 t = textureCoordinate;\n"
    "    float cx = 1.0 / u_outputSize.x;\n"
    "    float odd = floor(mod(t.x * u_outputSize.x, 2.0));\n"
    "    vec4 c = texture2D(u_inputTexture, vec2(t.x + 0.5 * cx - odd * cx, t.y));\n"
    "    vec4 yuv = vec4(odd < 0.5 ? c[0] : c[2], c[1], c[3], 1.0);\n"
    "    yuv = clamp(yuv, u_rangeMin, u_rangeMax);\n"
    "    gl_FragColor = yuv * u_yuvMat;\n}\n";

// Output rows 4k and 4k+1 belong to chroma row 2k (left half of packed row k), rows 4k+2 and
// 4k+3 to chroma row 2k+1 (right half).
const char* kI420Shader = QEV_YUV_UNIFORMS
    "void main()\n{\n"
    "    vec2 t = textureCoordinate;\n"
    "    float odd = floor(mod(t.y * u_outputSize.y, 4.0) / 2.0);\n"
    "    float y = texture2D(u_inputTexture, vec2(t.x, t.y * 2.0 / 3.0)).r;\n"
    "    float x = odd < 0.5 ? t.x / 2.0 : t.x / 2.0 + 0.5;\n"
    "    float u = texture2D(u_inputTexture, vec2(x, 2.0 / 3.0 + t.y / 6.0)).r;\n"
    "    float v = texture2D(u_inputTexture, vec2(x, 5.0 / 6.0 + t.y / 6.0)).r;\n"
    "    vec4 yuv = clamp(vec4(y, u, v, 1.0), u_rangeMin, u_rangeMax);\n"
    "    gl_FragColor = yuv * u_yuvMat;\n}\n";

// A chroma sample is the mean of its 2 x 2 block: sampled (linearly) at the block's centre,
// luma row 4k + 2 odd + 1 for chroma row 2k + odd.
const char* kRgbaToI420Shader = QEV_YUV_UNIFORMS
    "void main()\n{\n"
    "    vec2 t = textureCoordinate;\n"
    "    float value;\n"
    "    if (t.y < 2.0 / 3.0) {\n"
    "        value = (texture2D(u_inputTexture, vec2(t.x, t.y * 3.0 / 2.0)) * u_yuvMat)[0];\n"
    "    } else {\n"
    "        float odd = t.x < 0.5 ? 0.0 : 1.0;\n"
    "        bool isU = t.y < 5.0 / 6.0;\n"
    "        float base = isU ? 2.0 / 3.0 : 5.0 / 6.0;\n"
    "        vec2 p = vec2((t.x - 0.5 * odd) * 2.0,\n"
    "                      (t.y - base) * 6.0 + (2.0 * odd - 1.0) / u_outputSize.y);\n"
    "        vec4 c = texture2D(u_inputTexture, p) * u_yuvMat;\n"
    "        value = isU ? c[1] : c[2];\n"
    "    }\n"
    "    gl_FragColor = vec4(value);\n}\n";

const GLfloat kYuvToRgb709[16] = {1.164384f, 0.f,       1.792741f, -0.972945f,
                                  1.164384f, -0.213249f, -0.532909f, 0.301483f,
                                  1.164384f, 2.112402f,  0.f,        -1.133402f,
                                  0.f,       0.f,        0.f,        1.f};
const GLfloat kYuvToRgb601[16] = {1.164384f, 0.f,       1.596027f, -0.874202f,
                                  1.164384f, -0.391762f, -0.812968f, 0.531668f,
                                  1.164384f, 2.017232f,  0.f,        -1.085631f,
                                  0.f,       0.f,        0.f,        1.f};
const GLfloat kRgbToYuv709[16] = {0.183f, 0.614f,  0.062f,  0.0625f, -0.101f, -0.339f,
                                  0.439f, 0.5f,    0.439f,  -0.399f, -0.040f, 0.5f,
                                  0.f,    0.f,     0.f,     1.f};
const GLfloat kRgbToYuv601[16] = {0.257f, 0.504f,  0.098f,  0.0625f, -0.148f, -0.291f,
                                  0.439f, 0.5f,    0.439f,  -0.368f, -0.071f, 0.5f,
                                  0.f,    0.f,     0.f,     1.f};
const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

const GLfloat kPositions[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
const GLfloat kCoordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};

bool ready() { return qev::gl::GlesComplete(); }

}  // namespace

TextureLayout textureLayout(int format, int w, int h) {
  switch (format) {
    case kPixelRGB:
    case kPixelBGR: return {GL_RGB, w, h, w, h};
    case kPixelYUY2: return {GL_RGBA, w / 2, h, w, h};
    case kPixelI420: return {GL_RED, w, h * 3 / 2, w, h * 3 / 2};
    default: return {GL_RGBA, w, h, w, h};
  }
}

BEFColorConverter::BEFColorConverter() : program_(std::make_unique<ConverterProgram>()) {
  params_["flipX"] = 0;
  params_["flipY"] = 0;
}

BEFColorConverter::~BEFColorConverter() {
  if (program_) releaseProgram();
}

int BEFColorConverter::param(const std::string& name) const {
  auto it = params_.find(name);
  return it == params_.end() ? 0 : it->second;
}

const char* BEFColorConverter::vertexShaderSource() const { return kVertexShader; }
const char* BEFColorConverter::fragmentShaderSource() const { return kCopyShader; }
int BEFColorConverter::setProgramUniforms() { return 0; }

const char* BGRA_RGBAConverter::fragmentShaderSource() const { return kSwapShader; }

YUV_RGBAConverter::YUV_RGBAConverter() {
  params_["videoRange"] = 0;
  params_["colorSpace"] = 1;
}

int YUV_RGBAConverter::setProgramUniforms() {
  GLuint p = program_->program;
  gl.glUseProgram(p);
  GLint rangeMin = gl.glGetUniformLocation(p, "u_rangeMin");
  if (rangeMin == -1) return -1;
  GLint rangeMax = gl.glGetUniformLocation(p, "u_rangeMax");
  if (rangeMax == -1) return -1;
  GLint matrix = gl.glGetUniformLocation(p, "u_yuvMat");
  if (matrix == -1) return -1;
  GLint size = gl.glGetUniformLocation(p, "u_outputSize");
  if (size == -1) return -1;
  static const GLfloat kFullMin[4] = {0, 0, 0, 1}, kFullMax[4] = {1, 1, 1, 1};
  static const GLfloat kVideoMin[4] = {16 / 255.f, 16 / 255.f, 16 / 255.f, 1};
  static const GLfloat kVideoMax[4] = {235 / 255.f, 240 / 255.f, 240 / 255.f, 1};
  bool video = param("videoRange") == 1;
  gl.glUniform4fv(rangeMin, 1, video ? kVideoMin : kFullMin);
  gl.glUniform4fv(rangeMax, 1, video ? kVideoMax : kFullMax);
  int space = param("colorSpace");
  gl.glUniformMatrix4fv(matrix, 1, GL_FALSE,
                        space == 0 ? kIdentity : space == 2 ? kYuvToRgb601 : kYuvToRgb709);
  const GLfloat outputSize[2] = {static_cast<GLfloat>(program_->width),
                                 static_cast<GLfloat>(program_->height)};
  gl.glUniform2fv(size, 1, outputSize);
  return 0;
}

const char* YUY2_RGBAConverter::fragmentShaderSource() const { return kYuy2Shader; }
const char* I420_RGBAConverter::fragmentShaderSource() const { return kI420Shader; }
const char* RGBA_I420Converter::fragmentShaderSource() const { return kRgbaToI420Shader; }

int RGBA_I420Converter::setProgramUniforms() {
  YUV_RGBAConverter::setProgramUniforms();  // its range uniforms are unused here
  GLuint p = program_->program;
  gl.glUseProgram(p);
  GLint matrix = gl.glGetUniformLocation(p, "u_yuvMat");
  if (matrix == -1) return -1;
  GLint size = gl.glGetUniformLocation(p, "u_outputSize");
  if (size == -1) return -1;
  int space = param("colorSpace");
  gl.glUniformMatrix4fv(matrix, 1, GL_FALSE,
                        space == 0 ? kIdentity : space == 2 ? kRgbToYuv601 : kRgbToYuv709);
  const GLfloat outputSize[2] = {static_cast<GLfloat>(program_->width),
                                 static_cast<GLfloat>(program_->height)};
  gl.glUniform2fv(size, 1, outputSize);
  return 0;
}

int BEFColorConverter::buildProgram() {
  if (!ready() || !program_) return -1;
  gl.glGenFramebuffers(1, &program_->framebuffer);
  int result = -1;
  GLuint vs = 0, fs = 0;
  GLint ok = 0;
  do {
    vs = gl.glCreateShader(GL_VERTEX_SHADER);
    const char* vsText = vertexShaderSource();
    gl.glShaderSource(vs, 1, &vsText, nullptr);
    gl.glCompileShader(vs);
    gl.glGetShaderiv(vs, GL_COMPILE_STATUS, &ok);
    if (!ok) break;
    fs = gl.glCreateShader(GL_FRAGMENT_SHADER);
    std::string fsText = std::string("precision highp float;\n") + fragmentShaderSource();
    const char* fsPtr = fsText.c_str();
    gl.glShaderSource(fs, 1, &fsPtr, nullptr);
    gl.glCompileShader(fs);
    gl.glGetShaderiv(fs, GL_COMPILE_STATUS, &ok);
    if (!ok) break;
    program_->program = gl.glCreateProgram();
    gl.glAttachShader(program_->program, vs);
    gl.glAttachShader(program_->program, fs);
    gl.glLinkProgram(program_->program);
    gl.glGetProgramiv(program_->program, GL_LINK_STATUS, &ok);
    if (ok) result = 0;
  } while (false);
  if (vs) gl.glDeleteShader(vs);
  if (fs) gl.glDeleteShader(fs);
  return result;
}

void BEFColorConverter::releaseProgram() {
  if (!program_) return;
  if (ready()) {
    if (program_->framebuffer) gl.glDeleteFramebuffers(1, &program_->framebuffer);
    if (program_->program) gl.glDeleteProgram(program_->program);
  }
  program_.reset();
}

GLuint BEFColorConverter::createTexture(GLint minFilter, GLint magFilter, GLint wrapS,
                                        GLint wrapT) {
  if (!ready()) return 0;
  GLuint name = 0;
  gl.glGenTextures(1, &name);
  gl.glBindTexture(GL_TEXTURE_2D, name);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

int BEFColorConverter::deleteTexture(GLuint texture) {
  if (!ready() || !gl.glIsTexture(texture)) return -1;
  gl.glDeleteTextures(1, &texture);
  return 0;
}

int BEFColorConverter::uploadTexture(GLuint texture, const void* data, int width, int height,
                                     int format) {
  if (!ready()) return -1;
  TextureLayout l = textureLayout(format, width, height);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // planes of any even width are tightly packed
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, l.format, l.uploadWidth, l.uploadHeight, 0, l.format,
                  GL_UNSIGNED_BYTE, data);
  gl.glGetError();
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  return 0;
}

int BEFColorConverter::readPixels(GLuint texture, void* data, int width, int height, int format) {
  if (!ready() || !program_) return -1;
  TextureLayout l = textureLayout(format, width, height);
  GLint saved = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, program_->framebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gl.glViewport(0, 0, l.readWidth, l.readHeight);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(0, 0, l.readWidth, l.readHeight, l.format, GL_UNSIGNED_BYTE, data);
  int error = static_cast<int>(gl.glGetError());
  gl.glBindFramebuffer(GL_FRAMEBUFFER, saved);
  return error;
}

int BEFColorConverter::convert(GLuint input, GLuint output, int width, int height) {
  if (width < 1 || height < 1) return -1;
  if (!ready() || !program_) return -1;
  program_->width = width;
  program_->height = height;
  GLint saved = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  if (output != 0) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, program_->framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
  } else {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  gl.glClearColor(1, 0, 0, 1);
  GLuint p = program_->program;
  GLint position = gl.glGetAttribLocation(p, "attPosition");
  GLint uv = gl.glGetAttribLocation(p, "attUV");
  GLint inputTexture = gl.glGetUniformLocation(p, "u_inputTexture");
  GLint flipX = gl.glGetUniformLocation(p, "u_flipX");
  GLint flipY = gl.glGetUniformLocation(p, "u_flipY");
  if (position != -1 && uv != -1 && inputTexture != -1 && flipX != -1 && flipY != -1) {
    gl.glUseProgram(p);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, input);
    gl.glUniform1i(inputTexture, 0);
    gl.glUniform1f(flipX, param("flipX") ? -1.f : 1.f);
    gl.glUniform1f(flipY, param("flipY") ? -1.f : 1.f);
    gl.glEnableVertexAttribArray(position);
    gl.glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 0, kPositions);
    gl.glEnableVertexAttribArray(uv);
    gl.glVertexAttribPointer(uv, 2, GL_FLOAT, GL_FALSE, 0, kCoordinates);
    if (setProgramUniforms() == 0) {
      gl.glViewport(0, 0, width, kind_ == 4 ? height * 3 / 2 : height);
      gl.glGetError();
      gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      gl.glGetError();
    }
  }
  gl.glBindFramebuffer(GL_FRAMEBUFFER, saved);
  return static_cast<int>(gl.glGetError());
}

BEFColorConverter* createColorConverter(int source, int target) {
  if (target == kPixelRGBA) {
    switch (source) {
      case kPixelBGRA:
      case kPixelBGR: return new BGRA_RGBAConverter;
      case kPixelYUY2: return new YUY2_RGBAConverter;
      case kPixelI420: return new I420_RGBAConverter;
      default: return new BEFColorConverter;
    }
  }
  if (source == kPixelRGBA) {
    if (target == kPixelI420) return new RGBA_I420Converter;
    return new BEFColorConverter;
  }
  return nullptr;
}

}  // namespace BEF
