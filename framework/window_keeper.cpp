#include "framework/window_keeper.h"

namespace kestrio::framework {

PlaceDecision PlaceWatch::look(const WindowLook& look, bool want_fullscreen, bool want_above) {
  // An iconified window is unmapped as well; it counts as iconified, not as hidden.
  const bool shown = look.mapped && !look.iconic;
  const bool has[kAspects] = {look.mapped || look.iconic, !look.iconic, look.fullscreen, look.above,
                              look.on_top, look.covers_screen, !look.covered};
  const bool wanted[kAspects] = {true, true, want_fullscreen, want_above, true, want_fullscreen, true};
  PlaceDecision decision;
  bool was_shown_asked = false;
  for (int i = 0; i < kAspects; ++i) {
    Aspect& a = aspects_[i];
    const bool shows = i <= static_cast<int>(WindowChange::iconified);
    if (!wanted[i]) {
      a = {};
      continue;
    }
    switch (a.state) {
      case State::kWaiting:
      case State::kRefused:
        // Given by the window manager of its own accord: held from now on, no report.
        if (has[i]) a.state = State::kHeld;
        break;
      case State::kHeld:
        if (!has[i]) {
          a = {State::kAsked, 0};
          decision.restore = true;
        }
        break;
      case State::kAsked:
        if (has[i]) {
          a.state = State::kHeld;
          if (shows) was_shown_asked = true;
          const auto change = i == kCovered ? WindowChange::lowered : static_cast<WindowChange>(i);
          // Seen unmapped before the window manager marked it iconified: it was
          // being iconified, and that is what is reported.
          if (change == WindowChange::hidden && look.iconic) break;
          if (!given_back_ || change < *given_back_) given_back_ = change;
        } else if (shows) {
          // Mapping is the window's own request, never the window manager's
          // policy: asked again every so often for as long as it takes.
          if (++a.looks_asked % kRefusedAfterLooks == 0) decision.restore = true;
        } else if (i == kCovered) {
          decision.restore = true;
        } else if (shown) {
          // Only a window on the screen can be given the rest.
          if (++a.looks_asked >= kRefusedAfterLooks) a.state = State::kRefused;
        }
        break;
    }
  }
  bool pending = false;
  for (const Aspect& a : aspects_) pending = pending || a.state == State::kAsked;
  // The window stands again: what was asked while it was off the screen is asked once more.
  if (was_shown_asked && pending && shown) decision.restore = true;
  if (given_back_ && !pending) {
    decision.report = given_back_;
    given_back_.reset();
  }
  return decision;
}

void PlaceWatch::forget() {
  for (Aspect& a : aspects_) a = {};
  given_back_.reset();
}

}  // namespace kestrio::framework
