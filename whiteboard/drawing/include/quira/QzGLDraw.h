// The drawing surface of one page canvas: view and projection matrices handed to the shader each
// frame, clear, letterbox scissor and the eraser stencil, and offscreen snapshots (four-sample
// multisampling when the shader runs at GL 3) written as PNG. Runs with the page's context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quira {

class QzGLShader;

// Row-major 4 x 4 helpers for column vectors; each applies its matrix from the left.
void matIdentity(float* m);
void matScale(float* m, float sx, float sy, float sz);
void matTranslate(float* m, float x, float y, float z);
void matMultiply(float* m, const float* n);
void matTranspose(float* m);

class QzGLDraw {
public:
  QzGLDraw();
  ~QzGLDraw() = default;
  QzGLDraw(const QzGLDraw&) = delete;
  QzGLDraw& operator=(const QzGLDraw&) = delete;

  void setClearColor(float r, float g, float b, float a);
  void setMirrored(bool on) { mirrored_ = on; }
  void setLetterbox(bool on, float width, float height);
  void setupView(float w, float h, float ox, float oy, float z, float a);
  void beginFrame(QzGLShader* shader);
  void setStencilMode(bool mark, bool increment, std::int32_t mask);
  // Drawing goes to an offscreen framebuffer of that size until endOsr, which binds back the
  // framebuffer that was bound here.
  void setupOsr(std::uint32_t width, std::uint32_t height, float ox, float oy, float z, float a);
  // 0 written, -2 GL error or write failure, -3 no memory or a size beyond maxSnapshotSide.
  std::int32_t snapshotInBg(const std::string& path, std::uint32_t width, std::uint32_t height);
  std::int32_t snapshotInView(const std::string& path);
  void endOsr();
  void releaseGL() {}

  // Largest snapshot side: the GL renderbuffer limit, at most 8192.
  static std::size_t maxSnapshotSide();

  const float* transform() const { return transform_; }
  const float* viewTrans() const { return viewTrans_; }
  bool msaa() const { return msaa_; }
  bool letterbox() const { return letterbox_; }

private:
  float transform_[16];
  float viewTrans_[16];
  float clearColor_[4] = {1.f, 1.f, 1.f, 0.f};
  QzGLShader* shader_ = nullptr;
  bool mirrored_ = false;
  bool letterbox_ = false;
  float viewWidth_ = 0.f, viewHeight_ = 0.f;
  float letterboxWidth_ = 0.f, letterboxHeight_ = 0.f;
  bool msaa_ = true;
  std::uint32_t resolveFbo_ = 0;
  std::uint32_t msaaFbo_ = 0;
  std::uint32_t resolveRenderbuffers_[2] = {0, 0};
  std::uint32_t msaaRenderbuffers_[2] = {0, 0};
  std::int32_t savedViewport_[4] = {0, 0, 0, 0};
  std::int32_t savedFramebuffer_ = 0;
  float savedTransform_[16];
  float savedViewTrans_[16];
  bool savedLetterbox_ = false;

  void buildMatrices(float w, float h, float ox, float oy, float z, float a, float* view, float* transform) const;
  std::int32_t writePng(const std::string& path, const unsigned char* bottomUp, std::size_t width,
                        std::size_t height, const char* who);
};

}  // namespace quira
