#pragma once
// The window's hold on the whole keyboard (the X keyboard grab), kept and
// checked: taken when the window is mapped or gets the focus, and checked
// every 250 ms, since the X server may end it without telling the window (a
// grab-break key of the candidate's keyboard options, the window unmapped and
// mapped again). Whatever ended it, the grab is taken back as soon as it can be.
#include <functional>

#include "framework/keyboard_grab.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _XDisplay Display;

namespace kestrio::framework {

class KeyboardGrab {
 public:
  KeyboardGrab() = default;
  KeyboardGrab(const KeyboardGrab&) = delete;
  KeyboardGrab& operator=(const KeyboardGrab&) = delete;
  ~KeyboardGrab();

  // Holds the keyboard for `window` from now on; `lost` runs on the main loop
  // once for each loss of the hold (not again while it cannot be taken back).
  void start(GtkWindow* window, std::function<void()> lost);
  // The program shows or hides its window: while hidden the window holds
  // nothing, and that is no loss.
  void window_shown(bool shown);

 private:
  void check();
  // Whether nobody holds the keyboard, asked by grabbing it from a connection
  // of its own (released at once); false when that cannot be asked.
  bool nobody_holds();

  GtkWindow* window_ = nullptr;
  std::function<void()> lost_;
  GrabWatch watch_;
  Display* probe_ = nullptr;
  unsigned timer_ = 0;
  bool shown_ = true;
};

}  // namespace kestrio::framework
