#pragma once
// For tests: a private Xvfb (and optionally openbox) on a free display number,
// stopped again when the object goes away.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kestrio::platform::testing {

inline bool on_path(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class PrivateXServer {
 public:
  // Starts Xvfb; `display` stays empty when that failed.
  explicit PrivateXServer(bool with_window_manager = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) return;
    display = ":" + number;
    if (with_window_manager) {
      wm_ = fork();
      if (wm_ == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
      }
      // openbox announces itself through _NET_SUPPORTING_WM_CHECK; give it a moment.
      std::string probe = "DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window";
      for (int i = 0; i < 100 && std::system(probe.c_str()) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PrivateXServer() {
    for (pid_t pid : {wm_, xvfb_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  std::string display;

 private:
  pid_t xvfb_ = -1, wm_ = -1;
};

}  // namespace kestrio::platform::testing
