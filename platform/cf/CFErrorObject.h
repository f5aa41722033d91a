// Making CFError objects inside the library (private): the property-list calls report failures with them.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string_view>

namespace oru::cf {

// A new error (one reference, the caller's) with a code and a one-line description, or null when memory
// runs out.
CFErrorRef createError(CFIndex code, std::string_view description) noexcept;

}  // namespace oru::cf
