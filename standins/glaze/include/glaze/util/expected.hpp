/*
 * Aliases glz::expected and glz::unexpected to the standard std::expected types.
 */
#pragma once

#include <expected>

namespace glz {

template <class T, class E>
using expected = std::expected<T, E>;
template <class E>
using unexpected = std::unexpected<E>;

}// namespace glz
