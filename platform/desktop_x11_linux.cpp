// The desktop over Xlib. Every thread that asks gets its own connection to the
// server named by DISPLAY (kept for the thread's lifetime), so the guard thread
// and the commands on the main thread never share one.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
// Xlib names its status type with a macro that would hide ours.
#undef Status

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/text.h"

namespace kestrio::platform {

namespace {

// Xlib must be told before any connection exists that it is used from several threads.
const bool threads_ready = XInitThreads() != 0;

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

thread_local Display* this_thread_display = nullptr;
XErrorHandler previous_error_handler = nullptr;

// Protocol errors on our own connections (a window that vanished between two
// requests) are answered by the failing request's status; errors on other
// connections (the toolkit's) go to whoever handled them before us.
int on_x_error(Display* display, XErrorEvent* event) {
  if (display == this_thread_display) return 0;
  return previous_error_handler ? previous_error_handler(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { previous_error_handler = XSetErrorHandler(on_x_error); });
}

enum AtomIndex {
  a_net_client_list,
  a_net_active_window,
  a_net_wm_name,
  a_net_wm_pid,
  a_net_close_window,
  a_net_supporting_wm_check,
  a_utf8_string,
  a_wm_state,
  a_wm_protocols,
  a_wm_delete_window,
  a_net_wm_window_type,
  a_type_normal,
  a_type_dialog,
  a_type_utility,
  a_type_toolbar,
  a_type_menu,
  a_type_dropdown_menu,
  a_type_popup_menu,
  a_type_splash,
  a_type_dock,
  a_type_desktop,
  a_type_notification,
  a_type_tooltip,
  a_type_combo,
  a_type_dnd,
  atom_count
};

const char* atom_names[atom_count] = {
    "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW",        "_NET_WM_NAME", "_NET_WM_PID",  "_NET_CLOSE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK", "UTF8_STRING", "WM_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"};

struct Connection {
  Display* display = nullptr;
  ::Window root = 0;
  Atom atoms[atom_count] = {};
  bool has_xres = false;

  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

Result<Connection*> connection() {
  thread_local Connection conn;
  if (conn.display) return &conn;
  if (!threads_ready) return fail("XInitThreads failed");
  install_error_handler();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return fail(std::string("Nie można połączyć się z serwerem X (DISPLAY=") + (name ? name : "") + ")");
  }
  conn.display = display;
  this_thread_display = display;
  conn.root = DefaultRootWindow(display);
  XInternAtoms(display, const_cast<char**>(atom_names), atom_count, False, conn.atoms);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  conn.has_xres = XResQueryExtension(display, &event_base, &error_base) &&
                  XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
  return &conn;
}

struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  XPtr<unsigned char> data;
};

// The whole property, or nothing when it is missing or the window is gone.
std::optional<Property> read_property(Connection& c, ::Window w, Atom name, Atom type = AnyPropertyType) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.display, w, name, 0, 1 << 20, False, type, &p.type, &p.format, &p.count, &after,
                         &data) != Success)
    return std::nullopt;
  p.data.reset(data);
  if (p.type == None) return std::nullopt;
  return p;
}

// Items of a 32-bit property (Xlib hands them over as longs).
std::vector<unsigned long> longs_of(const Property& p) {
  std::vector<unsigned long> out;
  if (p.format != 32 || !p.data) return out;
  auto* items = reinterpret_cast<const unsigned long*>(p.data.get());
  out.assign(items, items + p.count);
  return out;
}

std::optional<::Window> window_property(Connection& c, ::Window w, Atom name) {
  auto p = read_property(c, w, name, XA_WINDOW);
  if (!p) return std::nullopt;
  auto items = longs_of(*p);
  if (items.empty() || items[0] == None) return std::nullopt;
  return static_cast<::Window>(items[0]);
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

std::string title_of(Connection& c, ::Window w) {
  if (auto p = read_property(c, w, c.atoms[a_net_wm_name], c.atoms[a_utf8_string]); p && p->format == 8) {
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(p->data.get()), p->count));
  }
  XTextProperty text{};
  if (!XGetWMName(c.display, w, &text) || !text.value) return {};
  XPtr<unsigned char> owned(text.value);
  std::string_view bytes(reinterpret_cast<const char*>(text.value), text.nitems);
  if (text.encoding == XA_STRING) return latin1_to_utf8(bytes);
  if (text.encoding != c.atoms[a_utf8_string]) {
    char** list = nullptr;
    int n = 0;
    if (Xutf8TextPropertyToTextList(c.display, &text, &list, &n) >= Success && list) {
      std::string joined;
      for (int i = 0; i < n; ++i) joined += list[i];
      XFreeStringList(list);
      return utf8_lossy(joined);
    }
  }
  return utf8_lossy(bytes);
}

// The pid the server knows for the client that created the window. A pid a
// client writes about itself (_NET_WM_PID) is taken only when the server has
// no way to tell.
std::uint32_t pid_of(Connection& c, ::Window w) {
  if (c.has_xres) {
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::uint32_t pid = 0;
    if (XResQueryClientIds(c.display, 1, &spec, &count, &values) == Success) {
      for (long i = 0; i < count; ++i) {
        pid_t found = XResGetClientPid(&values[i]);
        if (found > 0) pid = static_cast<std::uint32_t>(found);
      }
      XResClientIdsDestroy(count, values);
    }
    return pid;
  }
  auto p = read_property(c, w, c.atoms[a_net_wm_pid], XA_CARDINAL);
  if (!p) return 0;
  auto items = longs_of(*p);
  return items.empty() ? 0 : static_cast<std::uint32_t>(items[0]);
}

// The first type of the window's list that this desktop knows (the list is in
// the client's order of preference); a window that lists none it knows, or no
// list at all, is managed as a normal window and counts as one.
WindowType type_of(Connection& c, ::Window w) {
  auto p = read_property(c, w, c.atoms[a_net_wm_window_type], XA_ATOM);
  if (!p) return WindowType::normal;
  static constexpr std::pair<AtomIndex, WindowType> known[] = {
      {a_type_normal, WindowType::normal},       {a_type_dialog, WindowType::dialog},
      {a_type_utility, WindowType::utility},     {a_type_toolbar, WindowType::toolbar},
      {a_type_menu, WindowType::menu},           {a_type_dropdown_menu, WindowType::menu},
      {a_type_popup_menu, WindowType::menu},     {a_type_splash, WindowType::splash},
      {a_type_dock, WindowType::dock},           {a_type_desktop, WindowType::desktop},
      {a_type_notification, WindowType::notification}, {a_type_tooltip, WindowType::other},
      {a_type_combo, WindowType::other},         {a_type_dnd, WindowType::other}};
  for (auto atom : longs_of(*p)) {
    for (const auto& [index, type] : known) {
      if (static_cast<Atom>(atom) == c.atoms[index]) return type;
    }
  }
  return WindowType::normal;
}

bool has_wm_state(Connection& c, ::Window w) { return read_property(c, w, c.atoms[a_wm_state]).has_value(); }

std::vector<::Window> children_of(Connection& c, ::Window w) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  std::vector<::Window> out;
  if (!XQueryTree(c.display, w, &root, &parent, &children, &n)) return out;
  XPtr<::Window> owned(children);
  if (children) out.assign(children, children + n);
  return out;
}

// A window manager without EWMH reparents clients into frames: the client is
// the window inside carrying WM_STATE.
::Window client_inside(Connection& c, ::Window top) {
  if (has_wm_state(c, top)) return top;
  std::vector<::Window> level{top};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<::Window> next;
    for (auto w : level) {
      for (auto child : children_of(c, w)) {
        if (has_wm_state(c, child)) return child;
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  return top;
}

std::optional<::Window> top_level_of(Connection& c, ::Window w) {
  for (int guard = 0; guard < 64; ++guard) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(c.display, w, &root, &parent, &children, &n)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return std::nullopt;
}

bool window_manager_running(Connection& c) {
  auto check = window_property(c, c.root, c.atoms[a_net_supporting_wm_check]);
  if (!check) return false;
  auto again = window_property(c, *check, c.atoms[a_net_supporting_wm_check]);
  return again && *again == *check;
}

DesktopWindow describe(Connection& c, ::Window w) { return {w, pid_of(c, w), title_of(c, w), type_of(c, w)}; }

class X11Desktop final : public Desktop {
 public:
  Result<std::vector<DesktopWindow>> client_windows() override {
    auto c = connection();
    if (!c) return fail(c.error());
    Connection& conn = **c;
    std::vector<::Window> ids;
    if (auto list = read_property(conn, conn.root, conn.atoms[a_net_client_list], XA_WINDOW)) {
      for (auto id : longs_of(*list)) ids.push_back(static_cast<::Window>(id));
    } else {
      for (auto child : children_of(conn, conn.root)) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(conn.display, child, &attrs)) continue;
        // Override-redirect windows (menus, tooltips, pop-up notices) are no program's window.
        if (attrs.map_state != IsViewable || attrs.c_class != InputOutput || attrs.override_redirect) continue;
        ids.push_back(client_inside(conn, child));
      }
    }
    std::vector<DesktopWindow> out;
    out.reserve(ids.size());
    for (auto id : ids) out.push_back(describe(conn, id));
    return out;
  }

  Result<std::optional<DesktopWindow>> active_window() override {
    auto c = connection();
    if (!c) return fail(c.error());
    Connection& conn = **c;
    // A running window manager has the last word through _NET_ACTIVE_WINDOW;
    // with nothing active (None or not yet set) the input focus rests on a
    // window of its own, which is no answer. Without one, the input focus counts.
    std::optional<::Window> found;
    if (window_manager_running(conn)) {
      found = window_property(conn, conn.root, conn.atoms[a_net_active_window]);
      if (!found) return std::nullopt;
    } else {
      ::Window focus = None;
      int revert = 0;
      XGetInputFocus(conn.display, &focus, &revert);
      if (focus == None || focus == PointerRoot || focus == conn.root) return std::nullopt;
      auto top = top_level_of(conn, focus);
      if (!top) return fail("okno z fokusem zniknęło");
      found = client_inside(conn, *top);
    }
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(conn.display, *found, &attrs)) return fail("nie można odczytać położenia okna");
    return std::optional<DesktopWindow>(describe(conn, *found));
  }

  Status close_window(std::uint64_t id) override {
    auto c = connection();
    if (!c) return fail(c.error());
    Connection& conn = **c;
    auto w = static_cast<::Window>(id);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(conn.display, w, &attrs)) return fail("okno " + std::to_string(id) + " nie istnieje");
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = conn.display;
    event.xclient.format = 32;
    if (window_manager_running(conn)) {
      event.xclient.window = w;
      event.xclient.message_type = conn.atoms[a_net_close_window];
      event.xclient.data.l[0] = CurrentTime;
      event.xclient.data.l[1] = 2;  // on behalf of the user, like a task bar
      if (!XSendEvent(conn.display, conn.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event))
        return fail("nie udało się wysłać prośby o zamknięcie okna");
    } else {
      Atom* protocols = nullptr;
      int n = 0;
      bool deletable = false;
      if (XGetWMProtocols(conn.display, w, &protocols, &n)) {
        for (int i = 0; i < n; ++i) deletable = deletable || protocols[i] == conn.atoms[a_wm_delete_window];
        XFree(protocols);
      }
      if (!deletable) return fail("okno " + std::to_string(id) + " nie przyjmuje prośby o zamknięcie");
      event.xclient.window = w;
      event.xclient.message_type = conn.atoms[a_wm_protocols];
      event.xclient.data.l[0] = static_cast<long>(conn.atoms[a_wm_delete_window]);
      event.xclient.data.l[1] = CurrentTime;
      if (!XSendEvent(conn.display, w, False, NoEventMask, &event))
        return fail("nie udało się wysłać prośby o zamknięcie okna");
    }
    XSync(conn.display, False);
    return {};
  }
};

}  // namespace

Desktop& system_desktop() {
  static X11Desktop desktop;
  return desktop;
}

}  // namespace kestrio::platform
