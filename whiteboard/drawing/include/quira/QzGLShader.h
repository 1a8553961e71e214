// The one whiteboard GL program: page transform in the vertex stage, anti-aliased paint, texture,
// tinted texture or flat colour in the fragment stage. Every GL call needs the context current.
#pragma once

#include <cstdint>
#include <string>

namespace quira {

class QzGLShader {
public:
  QzGLShader();
  ~QzGLShader();
  QzGLShader(const QzGLShader&) = delete;
  QzGLShader& operator=(const QzGLShader&) = delete;

  // Compiles and links; the program name, or 0 (the name of a program that failed to link stays
  // here until the shader goes).
  std::uint32_t LoadShader(const char* vertexSource, const char* fragmentSource);
  std::uint32_t getProgram() const { return program_; }
  // Column-major 4 x 4; a null pointer keeps that matrix.
  void setMatrices(const float* transform, const float* viewTrans);
  void useProgram();

  const float* transform() const { return transform_; }
  const float* viewTrans() const { return viewTrans_; }

private:
  std::uint32_t program_ = 0;
  float transform_[16];
  float viewTrans_[16];
  float paintMat_[9];
};

struct QzShaderSources {
  const char* vertex;
  const char* fragment;
};

class QzGLShaderManager {
public:
  static QzGLShaderManager* getInstance();

  // "#version 300 es" first, then the "#version 100" set; null when both fail. Caller owns it.
  QzGLShader* createShader();
  // The same road with other source sets; createShader passes the built-in ones.
  QzGLShader* createShaderFrom(const QzShaderSources& first, const QzShaderSources& fallback);

  void getVersion(std::int32_t& major, std::int32_t& minor) const;
  void setVersion(std::int32_t major, std::int32_t minor);
  bool isVersionBelow3() const { return major_ < 3; }
  float getScale() const { return scale_; }
  void setScale(float scale) { scale_ = scale; }

  static QzShaderSources sources300es();
  static QzShaderSources sources100();

private:
  QzGLShaderManager() = default;
  std::int32_t major_ = 3;
  std::int32_t minor_ = 0;
  float scale_ = 1.f;
};

}  // namespace quira
