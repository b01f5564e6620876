/*
 * Tracks the X11 desktop's active window through the root window's _NET_ACTIVE_WINDOW property on
 * GDK's default display. One function installs a root-window filter that runs a callback when that
 * property changes, one reads the property's current value, and one maps a GDK window to its X id.
 * When the display or window is not X11, each function does nothing or returns 0.
 */
#include "framework/desktop_focus_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kestrio::framework {

namespace {

Atom active_atom(Display* x) { return XInternAtom(x, "_NET_ACTIVE_WINDOW", False); }

Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  // Returns null when there is no default display or it is not an X11 display.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace

void watch_desktop_active_window(std::function<void()> changed) {
  Display* x = x_display();
  if (!x) return;
  GdkWindow* root = gdk_get_default_root_window();
  // The property-change bit is ORed into the root's existing mask so that events already selected
  // stay selected. Without it the root would deliver no PropertyNotify events.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  struct Watch {
    Atom atom;
    std::function<void()> changed;
  };
  // Lives as long as the program: the root window's filter is never removed.
  auto* watch = new Watch{active_atom(x), std::move(changed)};
  gdk_window_add_filter(
      root,
      [](GdkXEvent* xevent, GdkEvent*, gpointer data) -> GdkFilterReturn {
        auto* w = static_cast<Watch*>(data);
        auto* event = static_cast<XEvent*>(xevent);
        // Other root properties also change, so the atom is compared. GDK_FILTER_CONTINUE lets GDK
        // go on processing the event.
        if (event->type == PropertyNotify && event->xproperty.atom == w->atom) w->changed();
        return GDK_FILTER_CONTINUE;
      },
      watch);
}

unsigned long desktop_active_window() {
  Display* x = x_display();
  if (!x) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long active = 0;
  // Asks for one 32-bit item from offset 0 without deleting the property, then accepts only a
  // single item of format 32. Xlib returns format-32 data as longs, hence the unsigned long read.
  if (XGetWindowProperty(x, DefaultRootWindow(x), active_atom(x), 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32) {
    active = *reinterpret_cast<unsigned long*>(data);
  }
  // The buffer is freed even when the checks failed, since Xlib may have allocated it.
  if (data) XFree(data);
  return active;
}

unsigned long native_window_id(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
  return GDK_WINDOW_XID(window);
}

}  // namespace kestrio::framework
