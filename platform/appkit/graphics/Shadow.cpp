/*
 * Forwards setting and clearing a shadow to the current graphics context; without one, both do
 * nothing.
 */
#include <AppKit/GraphicsContext.h>
#include <AppKit/Shadow.h>

namespace appkit {

void Shadow::set() const {
  if (GraphicsContext* context = GraphicsContext::current()) context->setShadow(*this);
}

void Shadow::clear() {
  if (GraphicsContext* context = GraphicsContext::current()) context->clearShadow();
}

}  // namespace appkit
