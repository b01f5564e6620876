#include "framework/keyboard_grab.h"

namespace kestrio::framework {

bool GrabWatch::record(GrabCheck check) {
  const bool ours = check != GrabCheck::kRefused;
  switch (state_) {
    case State::kWaiting:
      if (ours) state_ = State::kHeld;
      return false;
    case State::kHeld:
      if (check == GrabCheck::kHeld) return false;
      // Free or refused: the hold was gone, whether or not it is back now.
      if (!ours) state_ = State::kLost;
      return true;
    case State::kLost:
      if (ours) state_ = State::kHeld;
      return false;
    case State::kOffScreen:
      state_ = ours ? State::kHeld : State::kLost;
      return !ours;
  }
  return false;
}

}  // namespace kestrio::framework
