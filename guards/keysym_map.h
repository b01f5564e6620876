#pragma once
// X keysyms in terms of the Windows keyboard model that the keyboard guard
// decides on.
#include "framework/app.h"
#include "guards/keyboard_hook.h"

namespace kestrio::guards {

// The virtual-key code of the physical key that produces `keysym` (shifted and
// unshifted symbols of the same key give the same code); 0 for a keysym
// without one.
unsigned keysym_to_vk(unsigned keysym);

// Turns the window's key events into the guard's terms. Keeps track of the
// right Alt key, which the modifier state does not tell apart from the left one.
class XKeyTranslator {
 public:
  KeyEventInput translate(const framework::KeyEvent& event);

 private:
  bool right_alt_down_ = false;
};

}  // namespace kestrio::guards
