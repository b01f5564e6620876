// The X11 desktop against a private Xvfb, with and without a window manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

#include "platform/desktop.h"
#include "platform/desktop_test_xvfb.h"

// After gtest: Xlib's macros (None, Status, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrio::platform {
namespace {

using testing::PrivateXServer;

// Runs `work` on a new thread, so it gets a fresh connection to the current DISPLAY.
template <class F>
auto on_fresh_thread(F work) {
  decltype(work()) result;
  std::thread([&] { result = work(); }).join();
  return result;
}

// The test's own client: it makes windows the way an application would.
struct Client {
  Display* d = nullptr;
  explicit Client(const std::string& display) { d = XOpenDisplay(display.c_str()); }
  ~Client() {
    if (d) XCloseDisplay(d);
  }
  Atom atom(const char* name) { return XInternAtom(d, name, False); }

  ::Window make(const char* net_name, const char* wm_name, bool map = true, bool deletable = false) {
    ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
    if (net_name)
      XChangeProperty(d, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(net_name), static_cast<int>(std::strlen(net_name)));
    if (wm_name)
      XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(wm_name), static_cast<int>(std::strlen(wm_name)));
    if (deletable) {
      Atom del = atom("WM_DELETE_WINDOW");
      XSetWMProtocols(d, w, &del, 1);
    }
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, w, &hints);
    XSelectInput(d, w, StructureNotifyMask);
    if (map) XMapWindow(d, w);
    XSync(d, False);
    return w;
  }

  // Declares what the window is for, as a client does before mapping it.
  void set_types(::Window w, std::initializer_list<const char*> types) {
    std::vector<Atom> atoms;
    for (const char* t : types) atoms.push_back(atom(t));
    XChangeProperty(d, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
  }

  // A mapped window with the given types.
  ::Window make_typed(const char* title, std::initializer_list<const char*> types) {
    ::Window w = make(title, nullptr, /*map=*/false);
    set_types(w, types);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
  }

  // Waits for a WM_DELETE_WINDOW request on `w`.
  bool delete_requested(::Window w) {
    for (int i = 0; i < 100; ++i) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.window == w &&
            static_cast<Atom>(e.xclient.data.l[0]) == atom("WM_DELETE_WINDOW"))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

const DesktopWindow* find(const std::vector<DesktopWindow>& list, ::Window w) {
  auto it = std::find_if(list.begin(), list.end(), [&](const DesktopWindow& x) { return x.id == w; });
  return it == list.end() ? nullptr : &*it;
}

class X11DesktopTest : public ::testing::Test {
 protected:
  void start(bool with_wm) {
    if (!testing::on_path("Xvfb") || (with_wm && !testing::on_path("openbox")))
      GTEST_SKIP() << "Xvfb/openbox not installed";
    // A display number can be taken over by another X server started at the
    // same moment; then start again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      client.reset();
      server = std::make_unique<PrivateXServer>(with_wm);
      if (server->display.empty()) continue;
      client = std::make_unique<Client>(server->display);
      if (client->d) break;
    }
    ASSERT_TRUE(client && client->d) << "no private X server";
    setenv("DISPLAY", server->display.c_str(), 1);
  }
  void TearDown() override {
    client.reset();
    server.reset();
  }
  std::unique_ptr<PrivateXServer> server;
  std::unique_ptr<Client> client;
};

TEST_F(X11DesktopTest, WithoutWindowManagerListsMappedTopLevelsWithServerPidsAndTitles) {
  start(false);
  if (IsSkipped() || HasFatalFailure()) return;
  ::Window utf8 = client->make("Zdjęcia – podgląd", "ignored");
  ::Window latin1 = client->make(nullptr, "caf\xe9");
  ::Window hidden = client->make("ukryte", nullptr, /*map=*/false);
  // What a client claims about its pid is not what gets reported.
  long fake_pid = 1;
  XChangeProperty(client->d, utf8, client->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&fake_pid), 1);
  XSync(client->d, False);

  auto list = on_fresh_thread([] { return system_desktop().client_windows(); });
  ASSERT_TRUE(list) << list.error();
  const auto* a = find(*list, utf8);
  const auto* b = find(*list, latin1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->title, "Zdjęcia – podgląd");
  EXPECT_EQ(b->title, "café");
  EXPECT_EQ(a->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(b->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(find(*list, hidden), nullptr);
}

// What each window says it is for; a client can list several types, the
// first known one counts, and a window that declares none is a normal one.
void expect_types(Client& client, bool managed) {
  struct Case {
    const char* title;
    std::initializer_list<const char*> types;
    WindowType expected;
  };
  const Case cases[] = {
      {"panel", {"_NET_WM_WINDOW_TYPE_DOCK"}, WindowType::dock},
      {"pulpit", {"_NET_WM_WINDOW_TYPE_DESKTOP"}, WindowType::desktop},
      {"powiadomienie", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, WindowType::notification},
      {"powitanie", {"_NET_WM_WINDOW_TYPE_SPLASH"}, WindowType::splash},
      {"paleta", {"_NET_WM_WINDOW_TYPE_UTILITY"}, WindowType::utility},
      {"pasek", {"_NET_WM_WINDOW_TYPE_TOOLBAR"}, WindowType::toolbar},
      {"okno dialogowe", {"_NET_WM_WINDOW_TYPE_DIALOG"}, WindowType::dialog},
      {"zwykłe", {"_NET_WM_WINDOW_TYPE_NORMAL"}, WindowType::normal},
      {"nieznany typ, potem pulpit", {"_EXAMPLE_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_DESKTOP"},
       WindowType::desktop},
      {"tylko nieznany typ", {"_EXAMPLE_WM_WINDOW_TYPE_OVERRIDE"}, WindowType::normal},
  };
  std::vector<::Window> made;
  for (const auto& c : cases) made.push_back(client.make_typed(c.title, c.types));
  ::Window plain = client.make("bez typu", nullptr);
  // A window manager lists the windows once it has managed them, in the order they came.
  Result<std::vector<DesktopWindow>> list = std::vector<DesktopWindow>{};
  for (int i = 0; i < 100; ++i) {
    list = on_fresh_thread([] { return system_desktop().client_windows(); });
    if (!list || find(*list, plain)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(list) << list.error();
  for (size_t i = 0; i < made.size(); ++i) {
    const auto* entry = find(*list, made[i]);
    // A window manager may keep a window of the desktop's furniture off its
    // client list; when listed, its type is reported.
    if (!entry && managed && cases[i].expected != WindowType::normal && cases[i].expected != WindowType::dialog)
      continue;
    ASSERT_NE(entry, nullptr) << cases[i].title;
    EXPECT_EQ(entry->type, cases[i].expected) << cases[i].title;
  }
  const auto* entry = find(*list, plain);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->type, WindowType::normal);
}

TEST_F(X11DesktopTest, WithoutWindowManagerReportsWindowTypesAndSkipsOverrideRedirectWindows) {
  start(false);
  if (IsSkipped() || HasFatalFailure()) return;
  expect_types(*client, false);
  // A pop-up (menu, tooltip, notice) that bypasses the window manager.
  ::Window popup = client->make("menu", nullptr, /*map=*/false);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  XChangeWindowAttributes(client->d, popup, CWOverrideRedirect, &attrs);
  XMapWindow(client->d, popup);
  XSync(client->d, False);
  auto list = on_fresh_thread([] { return system_desktop().client_windows(); });
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(find(*list, popup), nullptr);
}

TEST_F(X11DesktopTest, UnderOpenboxReportsWindowTypes) {
  start(true);
  if (IsSkipped() || HasFatalFailure()) return;
  expect_types(*client, true);
}

TEST_F(X11DesktopTest, WithoutWindowManagerFocusDecidesTheActiveWindow) {
  start(false);
  if (IsSkipped() || HasFatalFailure()) return;
  auto none = on_fresh_thread([] { return system_desktop().active_window(); });
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  ::Window top = client->make("Edytor", nullptr);
  ::Window inner = XCreateSimpleWindow(client->d, top, 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(client->d, inner);
  XSetInputFocus(client->d, inner, RevertToParent, CurrentTime);
  XSync(client->d, False);
  auto active = on_fresh_thread([] { return system_desktop().active_window(); });
  ASSERT_TRUE(active) << active.error();
  ASSERT_TRUE(active->has_value());
  EXPECT_EQ((*active)->id, top);
  EXPECT_EQ((*active)->title, "Edytor");
  EXPECT_EQ((*active)->pid, static_cast<std::uint32_t>(getpid()));
}

TEST_F(X11DesktopTest, WithoutWindowManagerCloseAsksTheClientOrFails) {
  start(false);
  if (IsSkipped() || HasFatalFailure()) return;
  ::Window polite = client->make("a", nullptr, true, /*deletable=*/true);
  ::Window plain = client->make("b", nullptr);
  auto asked = on_fresh_thread([&] { return system_desktop().close_window(polite); });
  EXPECT_TRUE(asked) << asked.error();
  EXPECT_TRUE(client->delete_requested(polite));
  EXPECT_FALSE(on_fresh_thread([&] { return system_desktop().close_window(plain); }));
  EXPECT_FALSE(on_fresh_thread([] { return system_desktop().close_window(0x7ffffff); }));
}

TEST_F(X11DesktopTest, UnderOpenboxUsesTheClientListActiveWindowAndCloseRequest) {
  start(true);
  if (IsSkipped() || HasFatalFailure()) return;
  // Nothing active yet: the focus rests on openbox's own window, which does not count.
  auto none = on_fresh_thread([] { return system_desktop().active_window(); });
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  ::Window w = client->make("Notatki", nullptr, true, /*deletable=*/true);
  // Ask openbox to activate it, as a task bar would; that happens asynchronously.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = client->atom("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  Result<std::optional<DesktopWindow>> active = std::optional<DesktopWindow>{};
  for (int i = 0; i < 100; ++i) {
    XSendEvent(client->d, DefaultRootWindow(client->d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(client->d, False);
    active = on_fresh_thread([] { return system_desktop().active_window(); });
    if (active && active->has_value() && (*active)->id == w) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(active && active->has_value());
  EXPECT_EQ((*active)->id, w);

  auto list = on_fresh_thread([] { return system_desktop().client_windows(); });
  ASSERT_TRUE(list) << list.error();
  const auto* entry = find(*list, w);
  ASSERT_NE(entry, nullptr);  // the client itself, not openbox's frame
  EXPECT_EQ(entry->title, "Notatki");
  EXPECT_EQ(entry->pid, static_cast<std::uint32_t>(getpid()));

  auto closed = on_fresh_thread([&] { return system_desktop().close_window(w); });
  EXPECT_TRUE(closed) << closed.error();
  EXPECT_TRUE(client->delete_requested(w));  // openbox passes the request on
}

}  // namespace
}  // namespace kestrio::platform
