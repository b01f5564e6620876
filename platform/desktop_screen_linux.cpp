// The screen's DPI as GTK uses it: the resolution GDK reports (the Xft.dpi
// setting, 96 without one) times the scale factor of the primary monitor.
#include <gdk/gdk.h>

#include <cmath>

#include "platform/desktop_screen.h"

namespace kestrio::platform {

namespace {

class GdkScreenInfo final : public Screen {
 public:
  Result<int> logical_dpi() override {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return fail("no screen");
    double resolution = gdk_screen_get_resolution(screen);
    if (resolution <= 0) resolution = 96.0;
    GdkDisplay* display = gdk_screen_get_display(screen);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return static_cast<int>(std::lround(resolution * scale));
  }
};

}  // namespace

Screen& system_screen() {
  static GdkScreenInfo screen;
  return screen;
}

}  // namespace kestrio::platform
