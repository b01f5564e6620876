#include "framework/window_keeper_linux.h"

#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <gdk/gdkx.h>

#include <string>
#include <vector>

namespace kestrio::framework {

namespace {

constexpr unsigned kLookIntervalMs = 250;

// The 32-bit items of a window property (longs in Xlib), none when it is absent.
std::vector<unsigned long> property(Display* x, Window w, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(x, w, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

Atom atom(Display* x, const char* name) { return XInternAtom(x, name, False); }

// The screen the window is kept on, in device pixels.
GdkRectangle screen_area(GdkDisplay* display) {
  GdkRectangle area{0, 0, 0, 0};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

// The parent of a window; None when it cannot be asked.
Window parent_of(Display* x, Window w) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, w, &root, &parent, &children, &count)) return None;
  if (children) XFree(children);
  return parent;
}

// The part of a resource id that names the client that made it (0: the X server itself).
unsigned long client_part(unsigned long id, unsigned long mask) { return id & ~mask; }

}  // namespace

WindowKeeper::~WindowKeeper() {
  if (timer_) g_source_remove(timer_);
  if (soon_) g_source_remove(soon_);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (root_) gdk_window_remove_filter(root_, &WindowKeeper::root_event, this);
}

GdkFilterReturn WindowKeeper::root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  // A window of the screen was mapped, moved, restacked or taken into another:
  // it may stand over the window now.
  switch (static_cast<XEvent*>(xevent)->type) {
    case MapNotify:
    case ConfigureNotify:
    case ReparentNotify:
    case CirculateNotify:
      static_cast<WindowKeeper*>(self)->check_soon();
      break;
    default:
      break;
  }
  return GDK_FILTER_CONTINUE;
}

void WindowKeeper::start(GtkWindow* window, std::function<bool()> fullscreen, std::function<bool()> above,
                         std::function<void(WindowChange)> changed) {
  if (!window || window_) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  window_ = window;
  fullscreen_ = std::move(fullscreen);
  above_ = std::move(above);
  changed_ = std::move(changed);
  const auto soon = +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    static_cast<WindowKeeper*>(self)->check_soon();
    return FALSE;
  };
  for (const char* signal : {"map-event", "unmap-event", "window-state-event", "configure-event"}) {
    g_signal_connect(window_, signal, G_CALLBACK(soon), this);
  }
  // Which client made a window is told by its id: the mask of the client part
  // is the server's, the same for every client.
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int count = 0;
  XResClient* clients = nullptr;
  gdk_x11_display_error_trap_push(display);
  if (XResQueryClients(x, &count, &clients) && count > 0) id_mask_ = clients[0].resource_mask;
  gdk_x11_display_error_trap_pop_ignored(display);
  if (clients) XFree(clients);
  root_ = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(window_)));
  gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root_, &WindowKeeper::root_event, this);
  timer_ = g_timeout_add(kLookIntervalMs, [](gpointer self) -> gboolean {
    static_cast<WindowKeeper*>(self)->check();
    return G_SOURCE_CONTINUE;
  }, this);
  check();
}

void WindowKeeper::window_shown(bool shown) {
  shown_ = shown;
  if (!shown) watch_.forget();
}

void WindowKeeper::check_soon() {
  if (soon_) return;
  soon_ = g_idle_add([](gpointer data) -> gboolean {
    auto* self = static_cast<WindowKeeper*>(data);
    self->soon_ = 0;
    self->check();
    return G_SOURCE_REMOVE;
  }, this);
}

WindowLook WindowKeeper::read() {
  WindowLook look;
  covers_.clear();
  transients_.clear();
  adopted_ = false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return look;
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  const Window w = GDK_WINDOW_XID(gdk);
  const Window root = DefaultRootWindow(x);
  gdk_x11_display_error_trap_push(display);

  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, w, &attributes)) look.mapped = attributes.map_state == IsViewable;

  // Where the window stands: a child of the root, or inside the frame that the
  // window manager made for it (windows of the client that owns its selection).
  // Taken into a window of another client, it is off the screen whenever that
  // window is, and no window manager keeps it: hidden.
  XWindowAttributes root_attributes;
  const bool managed = XGetWindowAttributes(x, root, &root_attributes) &&
                       (root_attributes.all_event_masks & SubstructureRedirectMask);
  Window manager = None;
  if (managed) {
    const std::string selection = "WM_S" + std::to_string(XScreenNumberOfScreen(attributes.screen));
    manager = XGetSelectionOwner(x, atom(x, selection.c_str()));
  }
  Window top = w;
  for (int depth = 0; depth < 8; ++depth) {
    const Window parent = parent_of(x, top);
    if (parent == None || parent == root) break;
    // A window manager that names no client of its own is taken at its word for any frame.
    const bool frame = managed && (manager == None || !id_mask_ ||
                                   client_part(parent, id_mask_) == client_part(manager, id_mask_));
    if (!frame) {
      adopted_ = true;
      break;
    }
    top = parent;
  }
  if (adopted_) look.mapped = false;

  const Atom wm_state = atom(x, "WM_STATE");
  const auto icccm = property(x, w, wm_state, wm_state);
  bool hidden = false;
  const Atom fullscreen = atom(x, "_NET_WM_STATE_FULLSCREEN"), above = atom(x, "_NET_WM_STATE_ABOVE"),
             hidden_atom = atom(x, "_NET_WM_STATE_HIDDEN");
  for (unsigned long state : property(x, w, atom(x, "_NET_WM_STATE"), XA_ATOM)) {
    look.fullscreen = look.fullscreen || state == fullscreen;
    look.above = look.above || state == above;
    hidden = hidden || state == hidden_atom;
  }
  // Iconified: so says the window manager's record, or its "hidden" state of a window it took off the screen.
  look.iconic = (!icccm.empty() && icccm[0] == IconicState) || (hidden && !look.mapped);

  int rx = 0, ry = 0;
  Window child = None, geometry_root = None;
  int gx = 0, gy = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XTranslateCoordinates(x, w, root, 0, 0, &rx, &ry, &child) &&
      XGetGeometry(x, w, &geometry_root, &gx, &gy, &width, &height, &border, &depth)) {
    const GdkRectangle area = screen_area(display);
    look.covers_screen = rx == area.x && ry == area.y && static_cast<int>(width) == area.width &&
                         static_cast<int>(height) == area.height;
  }

  // On top: the last of the window manager's stacking order (bottom to top),
  // while one runs (the list of one that ended stays behind on the root).
  const auto stacking = property(x, root, atom(x, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
  look.on_top = !managed || stacking.empty() || stacking.back() == w;
  // A window manager keeps a window that says it belongs to the window (or to
  // its group) above it, whatever the window asks: another client's window
  // over it that says so is told it belongs to nobody.
  if (managed && id_mask_) {
    const unsigned long own = client_part(w, id_mask_);
    bool over = false;
    for (const unsigned long other : stacking) {
      if (other == w) {
        over = true;
        continue;
      }
      Window owner = None;
      if (!over || client_part(other, id_mask_) == own || !XGetTransientForHint(x, other, &owner)) continue;
      if (owner == None || owner == root || client_part(owner, id_mask_) == own) transients_.push_back(other);
    }
  }

  // Over the window: what stands above its frame among the root's children and
  // reaches into the screen, made by another client (not this program, not the
  // X server), where no window manager stacks it.
  Window root_return = None, parent_return = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (look.mapped && id_mask_ && XQueryTree(x, root, &root_return, &parent_return, &children, &count)) {
    const GdkRectangle area = screen_area(display);
    const unsigned long own = client_part(w, id_mask_);
    bool over = false;
    for (unsigned i = 0; i < count; ++i) {
      const Window sibling = children[i];
      if (sibling == top) {
        over = true;
        continue;
      }
      const unsigned long client = client_part(sibling, id_mask_);
      if (!over || client == own || client == 0) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(x, sibling, &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
      if (managed && !a.override_redirect) continue;
      const int right = a.x + a.width + 2 * a.border_width, bottom = a.y + a.height + 2 * a.border_width;
      if (right <= area.x || bottom <= area.y || a.x >= area.x + area.width || a.y >= area.y + area.height) continue;
      covers_.push_back(sibling);
    }
    if (children) XFree(children);
  }
  look.covered = !covers_.empty() || !transients_.empty();

  gdk_x11_display_error_trap_pop_ignored(display);
  return look;
}

void WindowKeeper::restore(const WindowLook& look) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  const bool fullscreen = fullscreen_ && fullscreen_();
  // Asked before the window is mapped again, the states go out with the map.
  if (fullscreen) gtk_window_fullscreen(window_);
  if (above_ && above_()) {
    // "Below" keeps a window under all others with some window managers, whatever it asks.
    gtk_window_set_keep_below(window_, FALSE);
    gtk_window_set_keep_above(window_, TRUE);
  }
  if (look.iconic) gtk_window_deiconify(window_);
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  gdk_x11_display_error_trap_push(display);
  // Taken into another client's window: back to the root, where the window
  // manager takes it as a window being mapped.
  if (adopted_) XReparentWindow(x, GDK_WINDOW_XID(gdk), DefaultRootWindow(x), 0, 0);
  if (!look.mapped || look.iconic) {
    // Unmapped by another client, the window still counts as mapped for the
    // toolkit, which would not map it again: ask on the X connection.
    XMapWindow(x, GDK_WINDOW_XID(gdk));
  }
  for (const Window cover : covers_) XLowerWindow(x, cover);
  for (const Window other : transients_) XDeleteProperty(x, other, XA_WM_TRANSIENT_FOR);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (fullscreen && !look.covers_screen) {
    const GdkRectangle area = screen_area(display);
    const int scale = gdk_window_get_scale_factor(gdk);
    gtk_window_move(window_, area.x / scale, area.y / scale);
    gtk_window_resize(window_, area.width / scale, area.height / scale);
  }
  gdk_window_raise(gdk);
  gtk_window_present_with_time(window_, gdk_x11_get_server_time(gdk));
  gdk_display_flush(display);
}

void WindowKeeper::check() {
  if (!window_ || !shown_) return;
  const WindowLook look = read();
  const PlaceDecision decision = watch_.look(look, fullscreen_ && fullscreen_(), above_ && above_());
  if (decision.restore) restore(look);
  if (decision.report && changed_) changed_(*decision.report);
}

}  // namespace kestrio::framework
