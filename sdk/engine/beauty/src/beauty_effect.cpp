#include "qevbeauty/beauty_effect.h"

#include <chrono>
#include <cstdio>

#include "effect/bef_effect_ai_api.h"

namespace {
void report(int code, const char* text) {
  std::printf("error id = %d,  %s !\n", code, text);
  std::fflush(stdout);
}
const char* const kBeautyKeys[] = {"smooth", "whiten", "sharp"};
}  // namespace

void EffectHandle::setPaths(const std::string& moduleFolder) {
  resourceFolder_ = moduleFolder + "resource/";
  composerFolder_ = resourceFolder_ + "material/ComposeMakeup.bundle/ComposeMakeup/";
  modelFolder_ = resourceFolder_ + "model/";
  stickersFolder_ = resourceFolder_ + "stickers/";
  backgroundPath_.clear();
}

void EffectHandle::setSize(int w, int h) {
  width_ = w;
  height_ = h;
}

int EffectHandle::initializeHandle() {
  if (initialised_) return 0;
  initialised_ = true;  // a failure is not tried again
  int r = bef_effect_ai_create(&handle_);
  if (r != 0) {
    report(r, "EffectHandle::initializeHandle:: create effect handle failed");
    return r;
  }
  bef_effect_ai_set_render_api(handle_, 1);
  r = bef_effect_ai_init(handle_, width_, height_, modelFolder_.c_str(), "");
  if (r != 0) {
    report(r, "EffectHandle::initializeHandle:: init effect handle failed");
    return r;
  }
  r = bef_effect_ai_composer_set_mode(handle_, 1, 0);
  if (r != 0) {
    report(r, "EffectHandle::initializeHandle:: bef_effect_ai_composer_set_mode failed");
    return r;
  }
  return 0;
}

void EffectHandle::setBeauty(bool enabled, float value) {
  if (value < 0) value = intensity_;
  if (enabled) {
    if (!beautyNodes_.empty()) {
      updateIntensity(value);
      return;
    }
    intensity_ = value;
    beautyNodes_.push_back(composerFolder_ + "beauty_Android_lite");
    beautyNodes_.push_back(composerFolder_ + "reshape_lite");
    const char* nodes[] = {beautyNodes_[0].c_str(), beautyNodes_[1].c_str()};
    bef_effect_ai_composer_set_nodes(handle_, nodes, 1);  // only the beauty node is applied
    for (const char* key : kBeautyKeys)
      bef_effect_ai_composer_update_node(handle_, beautyNodes_[0].c_str(), key, intensity_);
  } else if (!beautyNodes_.empty()) {
    bef_effect_ai_composer_set_nodes(handle_, nullptr, 0);
    beautyNodes_.clear();
  }
}

void EffectHandle::updateIntensity(float value) {
  intensity_ = value;
  if (beautyNodes_.empty()) return;
  for (const char* key : kBeautyKeys)
    bef_effect_ai_composer_update_node(handle_, beautyNodes_[0].c_str(), key, value);
}

void EffectHandle::setBackground(const std::string& path) {
  if (!path.empty()) {
    // The user's own image keeps one path and is rewritten in place: apply it every time.
    if (path == backgroundPath_ && path.find("custom_img.png") == std::string::npos) return;
    backgroundPath_ = path;
    if (path.find("bokeh.png") != std::string::npos) {
      bef_effect_ai_set_effect(handle_, (stickersFolder_ + "background_blur").c_str());
      return;
    }
    bef_effect_ai_set_effect(handle_, (stickersFolder_ + "matting_bg").c_str());
    bef_effect_ai_set_render_cache_texture(handle_, "BCCustomBackground", path.c_str());
    return;
  }
  if (backgroundPath_.empty()) return;
  bef_effect_ai_set_effect(handle_, "");
  bef_effect_ai_set_render_cache_texture(handle_, "BCCustomBackground", "");
  backgroundPath_.clear();
}

int EffectHandle::process(uint32_t input, uint32_t output, int w, int h) {
  bef_effect_ai_set_width_height(handle_, w, h);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  double seconds = static_cast<double>(ms) / 1000.0;
  bef_effect_ai_algorithm_texture(handle_, input, seconds);
  return bef_effect_ai_process_texture(handle_, input, output, seconds);
}

int EffectHandle::destroyHandle() {
  bef_effect_ai_destroy(handle_);
  return 0;
}

BeautyEffect::BeautyEffect(const std::string& moduleFolder)
    : handle_(std::make_unique<EffectHandle>()) {
  handle_->setPaths(moduleFolder);
}

BeautyEffect::~BeautyEffect() { handle_->destroyHandle(); }

void BeautyEffect::setSize(int w, int h) {
  width_ = w;
  height_ = h;
  handle_->setSize(w, h);
}

int BeautyEffect::initResources() {
  if (resourcesReady_) return 0;
  resourcesReady_ = true;
  return handle_->initializeHandle();
}

int BeautyEffect::process(uint32_t input, uint32_t output, int, int) {
  if (!resourcesReady_) handle_->initializeHandle();
  return handle_->process(input, output, width_, height_);
}

void BeautyEffect::setBeauty(bool enabled, float value) { handle_->setBeauty(enabled, value); }

void BeautyEffect::setBackground(std::string path) { handle_->setBackground(path); }
