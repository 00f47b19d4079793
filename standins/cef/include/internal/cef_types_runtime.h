/*
 * Names the runtime styles a browser window can be created with.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  CEF_RUNTIME_STYLE_DEFAULT,
  CEF_RUNTIME_STYLE_CHROME,
  CEF_RUNTIME_STYLE_ALLOY,
} cef_runtime_style_t;

#ifdef __cplusplus
}
#endif
