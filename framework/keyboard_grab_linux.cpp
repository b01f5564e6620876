#include "framework/keyboard_grab_linux.h"

#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace kestrio::framework {

namespace {

constexpr unsigned kCheckIntervalMs = 250;

// Whether the window holds the keyboard or nobody does, asked from the window's
// own connection without changing any grab: a request for the grab with a time
// before any grab began is refused as too early then, and refused as taken when
// another client holds it (or as not viewable when the window is unmapped).
bool window_or_nobody_holds(GdkWindow* window, GdkSeat* seat) {
  GdkDevice* keyboard = gdk_seat_get_keyboard(seat);
  if (!keyboard) return false;
  const int id = gdk_x11_device_get_id(keyboard);
  XIEventMask mask{id, 0, nullptr};
  const int status = XIGrabDevice(GDK_WINDOW_XDISPLAY(window), id, GDK_WINDOW_XID(window), 1, None, GrabModeAsync,
                                  GrabModeAsync, True, &mask);
  return status == GrabInvalidTime;
}

// Whether the X server shows the window (mapped, and all its ancestors).
bool viewable(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes;
  const bool shown = XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) &&
                     attributes.map_state == IsViewable;
  gdk_x11_display_error_trap_pop_ignored(display);
  return shown;
}

}  // namespace

KeyboardGrab::~KeyboardGrab() {
  if (timer_) g_source_remove(timer_);
  if (soon_) g_source_remove(soon_);
  set_holder(nullptr);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (probe_) XCloseDisplay(probe_);
}

void KeyboardGrab::start(GtkWindow* window, std::function<void()> lost) {
  if (!window || window_) return;
  window_ = window;
  lost_ = std::move(lost);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (display && GDK_IS_X11_DISPLAY(display)) {
    // A connection of its own: a grab from the window's connection would only
    // replace the window's grab, so it could not tell that nobody holds one.
    probe_ = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(display)));
  }
  const auto again = +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    static_cast<KeyboardGrab*>(self)->check();
    return FALSE;
  };
  g_signal_connect(window_, "map-event", G_CALLBACK(again), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(again), this);
  g_signal_connect(window_, "grab-broken-event", G_CALLBACK(again), this);
  timer_ = g_timeout_add(kCheckIntervalMs, [](gpointer self) -> gboolean {
    static_cast<KeyboardGrab*>(self)->check();
    return G_SOURCE_CONTINUE;
  }, this);
  check();
}

void KeyboardGrab::window_shown(bool shown) {
  shown_ = shown;
  if (!shown) watch_.forget();
  else if (window_) check();
}

void KeyboardGrab::set_holder(GdkWindow* window) {
  if (holder_) g_object_remove_weak_pointer(G_OBJECT(holder_), reinterpret_cast<gpointer*>(&holder_));
  holder_ = window;
  if (holder_) g_object_add_weak_pointer(G_OBJECT(holder_), reinterpret_cast<gpointer*>(&holder_));
}

void KeyboardGrab::own_window_took(GdkWindow* window) {
  if (!window_) return;
  if (window == gtk_widget_get_window(GTK_WIDGET(window_))) {
    set_holder(nullptr);
    had_holder_ = false;
    return;
  }
  set_holder(window);
  had_holder_ = true;
}

void KeyboardGrab::own_window_unmapped(GdkWindow* window) {
  if (!window_) return;
  // The window itself, unmapped by someone else (the program's own hiding has
  // forgotten the hold already): its hold ended with it, even when it stands
  // again before the next check.
  if (window == gtk_widget_get_window(GTK_WIDGET(window_))) {
    if (shown_) watch_.off_screen();
    return;
  }
  // A list of the program's own closed: the keyboard is taken back at once, not at the next check.
  if (had_holder_ && window == holder_) check_soon();
}

void KeyboardGrab::check_soon() {
  if (soon_) return;
  soon_ = g_idle_add([](gpointer data) -> gboolean {
    auto* self = static_cast<KeyboardGrab*>(data);
    self->soon_ = 0;
    self->check();
    return G_SOURCE_REMOVE;
  }, this);
}

bool KeyboardGrab::nobody_holds() {
  if (!probe_) return false;
  if (XGrabKeyboard(probe_, DefaultRootWindow(probe_), False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
      GrabSuccess) {
    return false;
  }
  XUngrabKeyboard(probe_, CurrentTime);
  // The release is done before the window asks for the grab on its own connection.
  XSync(probe_, False);
  return true;
}

void KeyboardGrab::check() {
  if (!window_ || !shown_) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return;
  if (!viewable(gdk)) {
    // Taken off the screen by someone else (the program's own hiding does not
    // check): nothing can be held until the window stands again.
    watch_.off_screen();
    return;
  }
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  const bool free = nobody_holds();
  // A window of the program's own held the keyboard and has closed: it let go
  // on closing. Free while it is still open, its hold was broken.
  const bool own_let_go = free && had_holder_ && (!holder_ || !gdk_window_is_viewable(holder_));
  if (free) {
    set_holder(nullptr);
    had_holder_ = false;
  }
  GrabCheck outcome = GrabCheck::kHeld;
  // Someone holds it, and it is not another client: the window's grab stands
  // and is not asked for again (the toolkit keeps a record of each grab it was
  // given until the next key event).
  if (free || !probe_ || !window_or_nobody_holds(gdk, seat)) {
    // Taken when nobody holds it; refused when another client does or the window
    // is not on the screen; kept as it is when the window held it after all.
    const GdkGrabStatus status =
        gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr, nullptr);
    if (status == GDK_GRAB_NOT_VIEWABLE) {
      // Mapped again a moment ago, it is not yet on the screen for the toolkit
      // or the X server: another client holding the keyboard is told apart by
      // its own answer.
      watch_.off_screen();
      return;
    }
    const bool ours = status == GDK_GRAB_SUCCESS;
    outcome = !ours ? GrabCheck::kRefused : free && !own_let_go ? GrabCheck::kRetaken : GrabCheck::kHeld;
  }
  if (watch_.record(outcome) && lost_) lost_();
}

}  // namespace kestrio::framework
