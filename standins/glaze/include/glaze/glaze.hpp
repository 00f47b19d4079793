#pragma once

// JSON reading and writing of records described by glz::meta, with the
// names and call shapes of the Glaze library.

#include "glaze/core/context.hpp"
#include "glaze/core/meta.hpp"
#include "glaze/core/opts.hpp"
#include "glaze/file/file_ops.hpp"
#include "glaze/json/read.hpp"
#include "glaze/json/write.hpp"
#include "glaze/util/expected.hpp"
