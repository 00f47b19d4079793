/*
 * Turns an error code into the spelling of its enumerator's name.
 */
#include "glaze/core/context.hpp"

namespace glz {

std::string format_error(const error_ctx& pe) {
  switch (pe.ec) {
    case error_code::none:
      return "none";
    case error_code::no_read_input:
      return "no_read_input";
    case error_code::unexpected_end:
      return "unexpected_end";
    case error_code::syntax_error:
      return "syntax_error";
    case error_code::file_open_failure:
      return "file_open_failure";
    case error_code::file_close_failure:
      return "file_close_failure";
  }
  // Reached only by a value cast into the enumeration outside its six named codes.
  return "unknown";
}

}// namespace glz
