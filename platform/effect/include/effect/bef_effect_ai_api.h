// The beauty-effect library's C interface, as the SDK calls it. Every function returns 0 on
// success and a negative code otherwise; an unknown or destroyed handle gives
// BEF_RESULT_INVALID_HANDLE.
//
// Threading: one handle is used by one thread at a time, with that thread's GL context current
// for the texture calls. The library's own bookkeeping is guarded, so handles may live on
// different threads.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

extern "C" {

typedef void* bef_effect_handle_t;
// Resolves a GL or EGL entry point by name; null when the name is unknown.
typedef void* (*bef_effect_gl_lookup_t)(const char* name);

#define BEF_RESULT_SUC 0
#define BEF_RESULT_FAIL (-1)
#define BEF_RESULT_INVALID_HANDLE (-2)
#define BEF_RESULT_FILE_NOT_FOUND (-3)
#define BEF_RESULT_GL_NOT_LOADED (-4)
#define BEF_RESULT_NOT_INITIALISED (-5)

int bef_effect_ai_load_egl_library_with_func(bef_effect_gl_lookup_t lookup);
int bef_effect_ai_load_glesv2_library_with_func(bef_effect_gl_lookup_t lookup);

int bef_effect_ai_create(bef_effect_handle_t* handle);
int bef_effect_ai_set_render_api(bef_effect_handle_t handle, int api);
// Fails with BEF_RESULT_FILE_NOT_FOUND when the model folder does not exist.
int bef_effect_ai_init(bef_effect_handle_t handle, int width, int height, const char* modelFolder,
                       const char* device);
int bef_effect_ai_composer_set_mode(bef_effect_handle_t handle, int mode, int order);
// Applies the first `count` node paths; a null list with count 0 removes every node.
int bef_effect_ai_composer_set_nodes(bef_effect_handle_t handle, const char** nodes, int count);
int bef_effect_ai_composer_update_node(bef_effect_handle_t handle, const char* node,
                                       const char* key, float value);
// Sticker folder path; "" removes the sticker.
int bef_effect_ai_set_effect(bef_effect_handle_t handle, const char* stickerPath);
int bef_effect_ai_set_render_cache_texture(bef_effect_handle_t handle, const char* key,
                                           const char* imagePath);
int bef_effect_ai_set_width_height(bef_effect_handle_t handle, int width, int height);
int bef_effect_ai_algorithm_texture(bef_effect_handle_t handle, uint32_t texture, double seconds);
// Draws `input` (RGBA) into `output` (RGBA) in the caller's current context.
int bef_effect_ai_process_texture(bef_effect_handle_t handle, uint32_t input, uint32_t output,
                                  double seconds);
// Frees the handle; GL objects are deleted only while a context is current.
int bef_effect_ai_destroy(bef_effect_handle_t handle);

}  // extern "C"

#pragma GCC visibility pop
