#pragma once
// Whether this desktop can be locked down at all. The keyboard grab and the
// window lists are X11's: in a Wayland session they see nothing of the
// desktop, so the program offers no examination there. It says so on one
// screen of its own (no web page, no checks, no lock, no guard) and in the
// system log, and ends when the user closes that screen.
//
// Decided in every copy before anything else opens the display: in the first
// copy, started by the desktop user, before the elevation is asked for, so a
// Wayland session never sees a prompt; and again in an elevated copy, whose
// pkexec-cleared environment holds no session type but whose display then
// shows what it is (the X server of a Wayland compositor is Xwayland).
#include <functional>
#include <optional>
#include <string>

#include "framework/notice_window.h"
#include "host/logs.h"
#include "platform/environment.h"

namespace kestrio::host {

// Why the environment names a Wayland session (a Polish phrase for the log),
// or nothing: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
std::optional<std::string> wayland_in_environment(const platform::Environment& env);

// Why the display that opened cannot be locked down, or nothing for X11.
std::optional<std::string> wayland_in_display(framework::DisplayServer display);

// The screen shown instead of the examination.
framework::Notice wayland_notice();

// The system log's line, given the reason.
std::string wayland_log_line(const std::string& reason);

struct SessionUi {
  std::function<std::optional<framework::DisplayServer>()> open_display = framework::open_display;
  std::function<Result<int>(const framework::Notice&)> show_notice = framework::show_notice;
};

// In a session that cannot be locked down: writes the log line, shows the
// notice and answers the exit code (0 once it is closed; 101 when it cannot
// be shown). Nothing in an X11 session, and nothing where no display opens
// (starting the application reports that).
std::optional<int> refuse_session_without_x11(const platform::Environment& env, Logs& logs, const SessionUi& ui = {});

}  // namespace kestrio::host
