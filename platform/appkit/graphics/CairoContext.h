// The graphics context over a cairo context, private to the drawing layer: the state the platform keeps
// beside cairo's own (colours, shadow, degenerate space) and the base transform shadows are measured in.
#pragma once

#include <AppKit/GraphicsContext.h>

#include <cairo.h>

#include <optional>
#include <vector>

namespace appkit::detail {

class CairoContext final : public GraphicsContext {
 public:
  CairoContext(cairo_t* cr, double backingScale);
  ~CairoContext() override;

  double backingScale() const noexcept override { return backing; }
  void saveGraphicsState() override;
  void restoreGraphicsState() override;
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  void setFillColor(const Color& color) override { state.fill = color; }
  void setStrokeColor(const Color& color) override { state.stroke = color; }
  Color fillColor() const noexcept override { return state.fill; }
  Color strokeColor() const noexcept override { return state.stroke; }
  void setShadow(const Shadow& shadow) override { state.shadow = shadow; }
  void clearShadow() override { state.shadow.reset(); }

  cairo_t* cairo() const noexcept { return cr; }
  // False while user space is degenerate or cairo is in an error state: drawing is skipped.
  bool canDraw() const noexcept;
  const std::optional<Shadow>& shadow() const noexcept { return state.shadow; }
  // User space to device space as the context was made.
  const cairo_matrix_t& baseMatrix() const noexcept { return base; }

 private:
  struct State {
    Color fill = Color::black();
    Color stroke = Color::black();
    std::optional<Shadow> shadow;
    bool degenerate = false;
  };

  cairo_t* cr;
  double backing;
  cairo_matrix_t base;
  State state;
  std::vector<State> saved;
};

// The calling thread's current context when it is a cairo context that can draw now; nullptr otherwise.
CairoContext* drawableCurrentContext() noexcept;

}  // namespace appkit::detail
