// Marks the AppKit stand-in's public classes and functions as exported from the shared platform library
// (everything else in it is hidden).
#pragma once

#if defined(__GNUC__)
#define APPKIT_EXPORT __attribute__((visibility("default")))
#else
#define APPKIT_EXPORT
#endif
