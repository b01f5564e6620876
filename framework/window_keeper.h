#pragma once
// Whether the window still stands as the program placed it: mapped, not
// iconified, full screen, kept above, over the whole screen and on top of the
// desktop's windows. Any client of the desktop may take one of these away; the
// window asks for it back. The window manager may also keep one from the
// window by its own rules (some keep full-screen windows out of "above"): what
// it does not give back when asked is its policy, asked for once and not
// fought over. A change counts as another program's only once the window
// manager has given back what the window asked for.
#include <optional>

namespace kestrio::framework {

// What another program did to the window, in the order in which one change
// names the others it brings along (an unmapped window is no longer full
// screen either).
enum class WindowChange {
  hidden,           // unmapped
  iconified,        // minimised
  left_fullscreen,  // taken out of full screen
  left_above,       // taken out of "always on top"
  lowered,          // put under another window
  moved,            // moved or resized off the screen's geometry
};

// The window as the desktop shows it, one truth for each of the changes above.
struct WindowLook {
  bool mapped = false;
  bool iconic = false;
  bool fullscreen = false;
  bool above = false;
  bool on_top = false;
  bool covers_screen = false;
  // A window of another client stands over it on the screen that no window
  // manager stacks (override redirect, or any while none runs), or that the
  // window manager keeps over it as belonging to it.
  bool covered = false;
};

// What one look of the window asks for.
struct PlaceDecision {
  bool restore = false;                // ask for the lost states back now
  std::optional<WindowChange> report;  // a change by another program, given back
};

class PlaceWatch {
 public:
  // The number of looks without the state given back after which what the
  // window asked for counts as refused by the window manager's policy.
  static constexpr int kRefusedAfterLooks = 4;

  // Takes one look at the window, with whether it should be full screen (the
  // page may switch full screen off) and kept above.
  PlaceDecision look(const WindowLook& look, bool want_fullscreen, bool want_above);
  // The program took its window off the screen: nothing counts as held until
  // the window stands again.
  void forget();

 private:
  enum class State { kWaiting, kHeld, kAsked, kRefused };
  struct Aspect {
    State state = State::kWaiting;
    int looks_asked = 0;
  };
  // The six changes above, and a window of another client over it (reported
  // as lowered): no window manager's policy puts one there, so it is pushed
  // under the window at each look for as long as it comes back.
  static constexpr int kAspects = 7;
  static constexpr int kCovered = 6;
  Aspect aspects_[kAspects];
  // The changes given back since the last report, the first of them named.
  std::optional<WindowChange> given_back_;
};

}  // namespace kestrio::framework
