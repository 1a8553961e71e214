// Colour converters of the beauty-effect path: small GLES programs that draw one full-screen quad
// from an input texture into an output texture (camera layouts <-> RGBA), plus the texture
// operations the worker uses. GLES is reached only through the foundation's entry-point table;
// while it is incomplete every operation fails (-1, texture 0) without calling it.
//
// Threading: every call on the thread whose context is current.
#pragma once

#include <GLES3/gl32.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace BEF {

enum PixelFormat : int {
  kPixelRGBA = 1,
  kPixelRGB = 2,
  kPixelBGRA = 3,
  kPixelBGR = 4,
  kPixelYUY2 = 5,
  kPixelI420 = 6,
};

// Transfer layout of a format for a w x h picture: what uploadTexture specifies and what
// readPixels reads.
struct TextureLayout {
  GLenum format;
  int uploadWidth, uploadHeight;
  int readWidth, readHeight;
};
TextureLayout textureLayout(int format, int w, int h);

struct ConverterProgram {
  int width = 0, height = 0;  // of the last conversion
  GLuint framebuffer = 0;
  GLuint program = 0;
};

// The plain RGBA copy; base of the others.
class BEFColorConverter {
 public:
  BEFColorConverter();
  virtual ~BEFColorConverter();
  BEFColorConverter(const BEFColorConverter&) = delete;
  BEFColorConverter& operator=(const BEFColorConverter&) = delete;

  // Draws `input` into `output` (0: the current default framebuffer). -1 for a size below 1;
  // otherwise the GL error after the draw (0 on success).
  virtual int convert(GLuint input, GLuint output, int width, int height);
  virtual const char* vertexShaderSource() const;
  virtual const char* fragmentShaderSource() const;
  // 0, or -1 when one of the class's uniforms is missing from the program.
  virtual int setProgramUniforms();

  int buildProgram();  // 0, or -1 when a shader does not compile or the program does not link
  void releaseProgram();
  GLuint createTexture(GLint minFilter, GLint magFilter, GLint wrapS, GLint wrapT);
  int deleteTexture(GLuint texture);  // -1 when it is not a texture
  // A null `data` only specifies storage. Rows are tightly packed (alignment 1).
  int uploadTexture(GLuint texture, const void* data, int width, int height, int format);
  int readPixels(GLuint texture, void* data, int width, int height, int format);

  // "flipX", "flipY" (every converter), "videoRange", "colorSpace" (YUV family).
  void setParam(const std::string& name, int value) { params_[name] = value; }
  int param(const std::string& name) const;
  int kind() const { return kind_; }
  const ConverterProgram* programRecord() const { return program_.get(); }

 protected:
  std::unique_ptr<ConverterProgram> program_;
  std::unordered_map<std::string, int> params_;
  int kind_ = 0;
};

class BGRA_RGBAConverter : public BEFColorConverter {
 public:
  const char* fragmentShaderSource() const override;
};

class YUV_RGBAConverter : public BEFColorConverter {
 public:
  YUV_RGBAConverter();
  int setProgramUniforms() override;
};

class YUY2_RGBAConverter : public YUV_RGBAConverter {
 public:
  YUY2_RGBAConverter() { kind_ = 2; }
  const char* fragmentShaderSource() const override;
};

class I420_RGBAConverter : public YUV_RGBAConverter {
 public:
  I420_RGBAConverter() { kind_ = 3; }
  const char* fragmentShaderSource() const override;
};

class RGBA_I420Converter : public YUV_RGBAConverter {
 public:
  RGBA_I420Converter() { kind_ = 4; }
  const char* fragmentShaderSource() const override;
  int setProgramUniforms() override;
};

// A new converter from `source` to `target` format, or null for a pair that has none.
BEFColorConverter* createColorConverter(int source, int target);

}  // namespace BEF
