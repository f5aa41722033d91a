// The graphics context drawing goes to: one current context per thread, with a stack of saved states
// (clip, transform, shadow, colours), translate and scale. User space is in points with the origin at the
// top left and y growing downwards (every view and bitmap context here is flipped). Main thread only in
// practice; a context is never shared between threads.
#pragma once

#include <AppKit/Color.h>
#include <AppKit/Export.h>
#include <AppKit/Geometry.h>
#include <AppKit/Shadow.h>

#include <memory>

namespace appkit {

class APPKIT_EXPORT GraphicsContext {
 public:
  virtual ~GraphicsContext() = default;
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // The calling thread's current context, or nullptr when none is set.
  static GraphicsContext* current() noexcept;
  // Makes context current for the calling thread (nullptr clears it). The caller keeps ownership.
  static void setCurrent(GraphicsContext* context) noexcept;

  // The backing scale the context draws at (pixels per point), 1 when not known.
  virtual double backingScale() const noexcept = 0;

  // Saves the whole drawing state: clip, transform, shadow, fill and stroke colours. Every save needs its
  // restore; a restore without a save does nothing, and saves still open when the context is destroyed are
  // undone then.
  virtual void saveGraphicsState() = 0;
  virtual void restoreGraphicsState() = 0;
  // Change user space for what follows. A zero or non-finite factor makes the space degenerate: nothing is
  // drawn until the state from before it is restored.
  virtual void translate(double dx, double dy) = 0;
  virtual void scale(double sx, double sy) = 0;

  // Colours of the fills and strokes that follow (both black at first).
  virtual void setFillColor(const Color& color) = 0;
  virtual void setStrokeColor(const Color& color) = 0;
  virtual Color fillColor() const noexcept = 0;
  virtual Color strokeColor() const noexcept = 0;

  // The shadow cast by the drawing that follows (see Shadow for its units), until it is replaced, cleared
  // or the state is restored.
  virtual void setShadow(const Shadow& shadow) = 0;
  virtual void clearShadow() = 0;

 protected:
  GraphicsContext() = default;
};

// Makes a context current for a scope and restores the previous one after it.
class CurrentContextScope {
 public:
  explicit CurrentContextScope(GraphicsContext* context) noexcept : previous(GraphicsContext::current()) {
    GraphicsContext::setCurrent(context);
  }
  ~CurrentContextScope() { GraphicsContext::setCurrent(previous); }
  CurrentContextScope(const CurrentContextScope&) = delete;
  CurrentContextScope& operator=(const CurrentContextScope&) = delete;

 private:
  GraphicsContext* previous;
};

// Saves the current context's state for a scope and restores it after (nothing without a context).
class GraphicsStateScope {
 public:
  GraphicsStateScope() : context(GraphicsContext::current()) {
    if (context) context->saveGraphicsState();
  }
  ~GraphicsStateScope() {
    if (context) context->restoreGraphicsState();
  }
  GraphicsStateScope(const GraphicsStateScope&) = delete;
  GraphicsStateScope& operator=(const GraphicsStateScope&) = delete;

 private:
  GraphicsContext* context;
};

}  // namespace appkit
