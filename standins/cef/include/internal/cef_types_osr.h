#pragma once

// What CEF 132 reports with each accelerated (shared texture) paint.

#include <stdint.h>

#include "include/internal/cef_types_geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _cef_accelerated_paint_info_common_t {
  // Microseconds since the capture started.
  uint64_t timestamp;
  // Size of the texture in pixels.
  cef_size_t coded_size;
  // The part of the texture that holds the frame.
  cef_rect_t visible_rect;
  cef_rect_t content_rect;
  cef_size_t source_size;
  // The part of the frame that changed since the previous one.
  cef_rect_t capture_update_rect;
  cef_rect_t region_capture_rect;
  uint64_t capture_counter;
  uint8_t has_capture_update_rect;
  uint8_t has_region_capture_rect;
  uint8_t has_source_size;
  uint8_t has_capture_counter;
} cef_accelerated_paint_info_common_t;

#ifdef __cplusplus
}
#endif
