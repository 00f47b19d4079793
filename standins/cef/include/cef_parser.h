#pragma once

#include "include/cef_base.h"

// Splits a URL into its parts; false when it is empty or not valid.
bool CefParseURL(const CefString& url, CefURLParts& parts);

// Builds a URL from its parts: from `spec` when it is not empty, otherwise
// from `host` and `path` with the other parts. False when neither is given.
bool CefCreateURL(const CefURLParts& parts, CefString& url);
