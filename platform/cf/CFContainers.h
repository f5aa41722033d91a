// What the property-list code needs to know of a container beyond the public calls (private to the
// library): whether its elements are CF objects, which is so exactly when the container retains them.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace oru::cf {

// False for NULL, for a non-array and for an array made without a retain callback.
bool holdsObjects(CFArrayRef array) noexcept;
// False for NULL, for a non-dictionary and for a dictionary that does not retain both keys and values.
bool holdsObjects(CFDictionaryRef dictionary) noexcept;

}  // namespace oru::cf
