#pragma once
// Whether the window's hold on the whole keyboard was lost. The hold can end
// without the window being told (an X server's grab-break key, the window
// unmapped by another client), so it is checked again and again; this keeps
// the outcome of those checks and tells when one of them is a new loss.
namespace kestrio::framework {

// The outcome of one check of the keyboard grab.
enum class GrabCheck {
  kHeld,     // the window held the keyboard and still does
  kRetaken,  // nobody held the keyboard: the window has just taken it
  kRefused,  // the window could not take it (another client holds it, or the window is not on the screen)
};

class GrabWatch {
 public:
  // Takes the outcome of one check; true when it shows a loss not yet reported.
  // Before the first hold nothing counts as a loss; after a loss the next ones
  // report nothing until the keyboard is held again.
  bool record(GrabCheck check);
  // The program took its window off the screen: the hold ends on purpose, and
  // the next hold is a first one again.
  void forget() { state_ = State::kWaiting; }
  // Someone else took the window off the screen: the hold ends with it, and
  // the window's own line tells of that. Taken back once the window stands
  // again, it was no loss of its own; refused then, it was.
  void off_screen() {
    if (state_ == State::kHeld) state_ = State::kOffScreen;
  }
  bool held() const { return state_ == State::kHeld; }

 private:
  enum class State { kWaiting, kHeld, kLost, kOffScreen };
  State state_ = State::kWaiting;
};

}  // namespace kestrio::framework
