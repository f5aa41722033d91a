/*
 * Makes utility windows, whose behaviour comes from Window. make returns nullptr without an X
 * connection, checked first because the Window constructor relies on one.
 */
#include <AppKit/Panel.h>

#include "X11Connection.h"

namespace appkit {

std::unique_ptr<Panel> Panel::make(Size contentSize, std::string_view title, const Window* owner,
                                   double backingScale) {
  if (!x11::connection()) return nullptr;
  return std::unique_ptr<Panel>(new Panel(owner, contentSize, title, backingScale));
}

Panel::Panel(const Window* owner, Size contentSize, std::string_view title, double backingScale)
    : Window(Kind::utility, owner, contentSize, title, backingScale) {}

}  // namespace appkit
