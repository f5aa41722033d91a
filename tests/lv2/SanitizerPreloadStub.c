// Preloaded right after the sanitizer runtime into a GTK host that is not built with it (jalv.gtk3). The
// runtime starts at the first allocation it sees, which in such a host happens inside libgpg-error's
// constructor while gettext's lock is held for writing. Its start-up looks up an optional Swift demangler;
// the failed lookup makes dlerror translate its message under that same lock, which leaves the lock
// released twice, and gtk_init then waits on it for ever. A demangler that is found ends the lookup without
// an error. It demangles nothing: asked for a name, it gives none, and the runtime demangles it itself.
#include <stddef.h>
#include <stdint.h>

__attribute__((visibility("default"))) char* swift_demangle(const char* mangled, size_t length, char* out,
                                                            size_t* outLength, uint32_t flags) {
  (void)mangled;
  (void)length;
  (void)out;
  (void)outLength;
  (void)flags;
  return NULL;
}
