#pragma once

// The stand-in's runtime is a static library: its C functions need no
// import or export decoration.
#define CEF_EXPORT
#define CEF_CALLBACK
