#pragma once
// The desktop's active window (EWMH _NET_ACTIVE_WINDOW), kept apart from the
// toolkit code because the X headers define names that clash with ours.
#include <functional>

typedef struct _GdkWindow GdkWindow;

namespace kestrio::framework {

// Calls `changed` on the main loop whenever the desktop's active window changes.
void watch_desktop_active_window(std::function<void()> changed);
// The X id of the active window, 0 when none or not on X11.
unsigned long desktop_active_window();
// The X id of a toolkit window.
unsigned long native_window_id(GdkWindow* window);

}  // namespace kestrio::framework
