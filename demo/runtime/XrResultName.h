#pragma once

#include <openxr/openxr.h>

#include <string>

// The result's name as the OpenXR headers spell it, or its number.
std::string XrResultName(XrResult result);
