// The beauty-effect worker's hold on the effect library: one library handle, the frame size, the
// beauty composer node and the background sticker, and one library run per frame over an RGBA
// texture. Diagnostics go to standard output.
//
// Threading: the worker thread only, with its GL context current for `process`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EffectHandle {
 public:
  void setPaths(const std::string& moduleFolder);
  void setSize(int w, int h);
  // Creates and initialises the library handle once; a failure is not retried.
  int initializeHandle();
  void setBeauty(bool enabled, float value);
  void updateIntensity(float value);
  void setBackground(const std::string& path);
  int process(uint32_t input, uint32_t output, int w, int h);
  int destroyHandle();

  // Read by tests.
  const std::string& resourceFolder() const { return resourceFolder_; }
  const std::string& composerFolder() const { return composerFolder_; }
  const std::string& modelFolder() const { return modelFolder_; }
  const std::string& stickersFolder() const { return stickersFolder_; }
  const std::vector<std::string>& beautyNodes() const { return beautyNodes_; }
  const std::string& backgroundPath() const { return backgroundPath_; }
  float intensity() const { return intensity_; }

 private:
  void* handle_ = nullptr;
  int width_ = 0, height_ = 0;
  bool initialised_ = false;
  std::string resourceFolder_, composerFolder_, modelFolder_, stickersFolder_;
  std::vector<std::string> beautyNodes_;
  std::string backgroundPath_;
  float intensity_ = 0.5f;
};

class BeautyEffect {
 public:
  explicit BeautyEffect(const std::string& moduleFolder);
  ~BeautyEffect();
  BeautyEffect(const BeautyEffect&) = delete;
  BeautyEffect& operator=(const BeautyEffect&) = delete;

  void setSize(int w, int h);
  int initResources();
  // Runs the library at the stored size (w and h are not used).
  int process(uint32_t input, uint32_t output, int w, int h);
  void setBeauty(bool enabled, float value);
  void setBackground(std::string path);

  EffectHandle& handle() { return *handle_; }

 private:
  int width_ = 0, height_ = 0;
  bool resourcesReady_ = false;
  std::unique_ptr<EffectHandle> handle_;
};
