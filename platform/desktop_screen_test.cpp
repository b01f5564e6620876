// The screen's DPI through GDK, each reading in a child process of its own
// (GDK keeps its display for the life of a process).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/desktop_screen.h"
#include "platform/desktop_test_xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>

namespace kestrio::platform {
namespace {

// The DPI a fresh GTK process reads on `display`, or -1.
int dpi_in_child(const std::string& display, const char* gdk_scale) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("DISPLAY", display.c_str(), 1);
    if (gdk_scale) setenv("GDK_SCALE", gdk_scale, 1);
    int dpi = -1;
    if (gtk_init_check(nullptr, nullptr)) dpi = system_screen().logical_dpi().value_or(-1);
    ssize_t written = write(fds[1], &dpi, sizeof dpi);
    _exit(written == sizeof dpi ? 0 : 1);
  }
  close(fds[1]);
  int dpi = -1;
  if (read(fds[0], &dpi, sizeof dpi) != sizeof dpi) dpi = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return dpi;
}

TEST(ScreenDpi, XftDpiTimesTheMonitorScale) {
  if (!testing::on_path("Xvfb")) GTEST_SKIP() << "Xvfb not installed";
  testing::PrivateXServer server;
  ASSERT_FALSE(server.display.empty());
  // This connection keeps the server from resetting (and losing its resources) between children.
  Display* d = XOpenDisplay(server.display.c_str());
  ASSERT_NE(d, nullptr);

  EXPECT_EQ(dpi_in_child(server.display, nullptr), 96);
  EXPECT_EQ(dpi_in_child(server.display, "2"), 192);

  const char* resources = "Xft.dpi:\t120\n";
  XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
  XSync(d, False);
  EXPECT_EQ(dpi_in_child(server.display, nullptr), 120);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace kestrio::platform
