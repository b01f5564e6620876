#pragma once
// Keeps the window where the program put it: mapped, full screen, kept above,
// over the whole screen and on top, for as long as the program shows it.
// Looked at every 250 ms and at each change the toolkit hears of; whatever
// another client took away is asked back at once (see window_keeper.h for
// what counts as a change and what as the window manager's policy).
#include <functional>
#include <vector>

#include "framework/window_keeper.h"

#include <gdk/gdk.h>

typedef struct _GtkWindow GtkWindow;

namespace kestrio::framework {

class WindowKeeper {
 public:
  WindowKeeper() = default;
  WindowKeeper(const WindowKeeper&) = delete;
  WindowKeeper& operator=(const WindowKeeper&) = delete;
  ~WindowKeeper();

  // Keeps `window` in place from now on, full screen while `fullscreen` says
  // so and above while `above` does; `changed` runs on the main loop once for
  // each change by another client that was undone.
  void start(GtkWindow* window, std::function<bool()> fullscreen, std::function<bool()> above,
             std::function<void(WindowChange)> changed);
  // The program shows or hides its window: a hidden window is kept nowhere.
  void window_shown(bool shown);

 private:
  void check();
  void check_soon();
  // Reads the window's look, and what the next restore needs for it.
  WindowLook read();
  void restore(const WindowLook& look);
  static GdkFilterReturn root_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  GtkWindow* window_ = nullptr;
  std::function<bool()> fullscreen_;
  std::function<bool()> above_;
  std::function<void(WindowChange)> changed_;
  PlaceWatch watch_;
  unsigned timer_ = 0;
  unsigned soon_ = 0;
  bool shown_ = true;
  GdkWindow* root_ = nullptr;
  unsigned long id_mask_ = 0;
  // From the last look: the windows of other clients over the window (those
  // no window manager stacks, and managed ones kept over it as its own), and
  // whether it was taken into another client's window.
  std::vector<unsigned long> covers_;
  std::vector<unsigned long> transients_;
  bool adopted_ = false;
};

}  // namespace kestrio::framework
