// Symbolic names of HRESULT values, for the "Name: " line of error texts.
#pragma once

#include <string>

#include "platform/types.h"

// The constant names defined for hr, joined by " & " when several share the
// value; "Unknown" for a code without a name.
std::string GetHResultName(HRESULT hr);
