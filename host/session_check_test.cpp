/*
 * Drives refuse_session_without_x11 with a fake environment, recording logs and a SessionUi whose
 * two hooks count display openings and keep each notice. Each case then checks the answered code,
 * the log lines, the openings and the notices.
 */
#include "host/session_check.h"

#include <gtest/gtest.h>

#include <map>

#include "host/fakes.h"

namespace kestrio::host {
namespace {

using framework::DisplayServer;

struct Outcome {
  // nullopt means the session goes on to the examination.
  std::optional<int> code;
  std::vector<std::string> log;
  int displays_opened = 0;
  std::vector<framework::Notice> shown;
};

// shown_result defaults to 0, the code of a closed notice. The hooks capture out by reference and
// live only as long as this call.
Outcome run_check(std::map<std::string, std::string> vars, std::optional<DisplayServer> display,
                  Result<int> shown_result = 0) {
  platform::FakeEnvironment env;
  env.vars = std::move(vars);
  RecordingLogs logs;
  Outcome out;
  SessionUi ui{
      .open_display = [&] {
        ++out.displays_opened;
        return display;
      },
      .show_notice = [&](const framework::Notice& notice) {
        out.shown.push_back(notice);
        return shown_result;
      },
  };
  out.code = refuse_session_without_x11(env, logs, ui);
  out.log = logs.sys;
  return out;
}

TEST(SessionCheck, WaylandSessionsShowTheNoticeAndLogOneLineNamingWayland) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<DisplayServer> display;
    const char* reason;
    // This is false when the environment alone decides, so the display is never opened.
    bool asks_display;
  } cases[] = {
      {"WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, DisplayServer::x11,
       "ustawiona zmienna WAYLAND_DISPLAY", false},
      {"session type alone", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, DisplayServer::x11,
       "XDG_SESSION_TYPE=wayland", false},
      {"session type in capitals", {{"XDG_SESSION_TYPE", "Wayland"}}, DisplayServer::x11, "XDG_SESSION_TYPE=wayland",
       false},
      {"the display is Xwayland", {{"DISPLAY", ":0"}}, DisplayServer::xwayland, "ekran X11 jest serwerem Xwayland",
       true},
      {"the display is not X11", {}, DisplayServer::other, "ekran nie jest ekranem X11", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run_check(c.vars, c.display);
    EXPECT_EQ(out.code, 0);
    ASSERT_EQ(out.log.size(), 1u);
    EXPECT_EQ(out.log[0], std::string("[SECURITY] Sesja Wayland (") + c.reason +
                              ") - egzamin wymaga sesji X11; pokazano informację o wyborze sesji X11, egzaminu nie "
                              "rozpoczęto");
    EXPECT_EQ(out.displays_opened, c.asks_display ? 1 : 0);
    ASSERT_EQ(out.shown.size(), 1u);
    EXPECT_EQ(out.shown[0].heading, "Egzamin wymaga sesji X11");
    EXPECT_EQ(out.shown[0].button, "Zamknij program");
  }
}

TEST(SessionCheck, AnX11SessionGoesOnWithoutALineOrANotice) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<DisplayServer> display;
  } cases[] = {
      {"X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, DisplayServer::x11},
      {"empty WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "tty"}}, DisplayServer::x11},
      // The application's own start reports a missing display.
      {"no display at all", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run_check(c.vars, c.display);
    EXPECT_EQ(out.code, std::nullopt);
    EXPECT_TRUE(out.log.empty());
    EXPECT_TRUE(out.shown.empty());
    // Every case here gets past the environment and reaches the display.
    EXPECT_EQ(out.displays_opened, 1);
  }
}

TEST(SessionCheck, ANoticeThatCannotBeShownEndsWith101AfterTheLogLine) {
  // The environment decides, so the absent display is never asked for. The failing notice then
  // yields 101 after the log line.
  auto out = run_check({{"WAYLAND_DISPLAY", "wayland-9"}}, std::nullopt, fail("cannot open the display"));
  EXPECT_EQ(out.code, 101);
  EXPECT_EQ(out.log.size(), 1u);
}

}  // namespace
}  // namespace kestrio::host
