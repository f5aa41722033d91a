// The LED border colour of the button being drawn.
#include "Theme.h"

namespace oru::ui {

int32_t& ledBorderColor() {
  static int32_t colour = -1;
  return colour;
}

}  // namespace oru::ui
