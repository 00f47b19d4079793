// Starts only when the runtime library it imports from is found; the
// stand-in's runtime then reports itself installed.

#include <openvr.h>

int main() {
  return vr::VR_IsRuntimeInstalled() ? 0 : 1;
}
