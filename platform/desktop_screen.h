#pragma once
// The screen as the toolkit sees it (GDK on Linux).
#include "platform/result.h"

namespace kestrio::platform {

class Screen {
 public:
  virtual ~Screen() = default;
  // Horizontal logical dots per inch of the screen; an error when there is no screen.
  virtual Result<int> logical_dpi() = 0;
};

// Call on the main thread.
Screen& system_screen();

}  // namespace kestrio::platform
