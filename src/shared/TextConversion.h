#pragma once

#include <string>
#include <string_view>

// Both throw std::runtime_error rather than return a partial conversion.
std::string ToUtf8(std::wstring_view text);
std::wstring ToUtf16(std::string_view text);
