#pragma once

// How values are written, given as the writer's template argument:
// glz::write<glz::opts {.prettify = true}>(value).

#include <cstdint>

namespace glz {

struct opts {
  // Minified unless set: then one member or array element per line, each
  // level indented by indentation_width spaces.
  bool prettify = false;
  uint8_t indentation_width = 3;
};

}// namespace glz
