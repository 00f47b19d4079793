#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Pixel formats of painted frames.
typedef enum {
  CEF_COLOR_TYPE_RGBA_8888,
  CEF_COLOR_TYPE_BGRA_8888,
} cef_color_type_t;

#ifdef __cplusplus
}
#endif
