#pragma once
// The window's hold on the whole keyboard (the X keyboard grab), kept and
// checked: taken when the window is mapped or gets the focus, and checked
// every 250 ms, since the X server may end it without telling the window (a
// grab-break key of the candidate's keyboard options, the window unmapped and
// mapped again). Whatever ended it, the grab is taken back as soon as it can be.
#include <functional>

#include "framework/keyboard_grab.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkWindow GdkWindow;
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
  // Another window of the program's own (the list of a select, a menu) took
  // the keyboard from the one the program last gave it: it holds it for the
  // program until it closes, and lets go on closing, which is no loss.
  void own_window_took(GdkWindow* window);
  // A window of the program's own (the window itself too) was unmapped.
  void own_window_unmapped(GdkWindow* window);

 private:
  void check();
  void check_soon();
  void set_holder(GdkWindow* window);
  // Whether nobody holds the keyboard, asked by grabbing it from a connection
  // of its own (released at once); false when that cannot be asked.
  bool nobody_holds();

  GtkWindow* window_ = nullptr;
  std::function<void()> lost_;
  GrabWatch watch_;
  Display* probe_ = nullptr;
  unsigned timer_ = 0;
  unsigned soon_ = 0;
  bool shown_ = true;
  // The window of the program's own that holds the keyboard in the window's
  // place (cleared by the toolkit when it goes), and whether there was one.
  GdkWindow* holder_ = nullptr;
  bool had_holder_ = false;
};

}  // namespace kestrio::framework
