/*
 * Tests run_framework_command against a recording Target and a context that grants window "main"
 * the set from web::allowed_framework_commands. Target logs each call in order, answers listen
 * with 7 and echoes window queries. This lets the tests check both the returned values and that
 * refused commands reach no target method.
 */
#include "framework/framework_commands.h"

#include <gtest/gtest.h>

#include "web/context/app_context.h"

namespace kestrio::framework {
namespace {

struct Target final : FrameworkTarget {
  std::vector<std::string> calls;
  int listen(const std::string& event) override {
    calls.push_back("listen " + event);
    return 7;
  }
  void unlisten(int id) override { calls.push_back("unlisten " + std::to_string(id)); }
  void emit_event(const std::string& event, const Json&) override { calls.push_back("emit " + event); }
  Status set_fullscreen(bool on) override {
    calls.push_back(on ? "fullscreen on" : "fullscreen off");
    return {};
  }
  Json window_query(const std::string& what) override { return what; }
};

AppContext context_for_main() {
  AppContext context;
  context.product_name = "kestrio";
  context.allowed_commands.push_back({"main", web::allowed_framework_commands()});
  return context;
}

// Each call builds a fresh context and parses the argument text with RawArgs::parse, dereferencing
// the result, so args must be valid JSON.
Result<Json> run(const char* command, const char* args, Target& target, const char* window = "main") {
  auto context = context_for_main();
  return run_framework_command(context, window, command, *RawArgs::parse(args), target);
}

TEST(FrameworkCommands, RefusedCommandsRunNothing) {
  // Every name here is in the permission table, so the test expects "not allowed" rather than "not
  // found", with no call recorded.
  for (const char* command : {"window.close", "window.destroy", "window.hide", "window.minimize",
                              "window.set_position", "window.set_size", "dialog.message", "dialog.ask",
                              "dialog.confirm", "dialog.open", "fs.read_file", "fs.read_text_file"}) {
    Target target;
    auto result = run(command, R"({"label":"main"})", target);
    ASSERT_FALSE(result) << command;
    EXPECT_TRUE(result.error().starts_with(std::string(command) + " not allowed")) << result.error();
    EXPECT_TRUE(target.calls.empty());
  }
}

TEST(FrameworkCommands, AllowedCommandsRunForMainOnly) {
  Target target;
  EXPECT_EQ(*run("event.listen", R"({"event":"blocked-app-running"})", target), 7);
  // The "label" argument is not read. The value true reaches set_fullscreen(true), which logs
  // "fullscreen on", and the command returns null.
  EXPECT_EQ(*run("window.set_fullscreen", R"({"label":"main","value":true})", target), nullptr);
  EXPECT_EQ(*run("app.name", "{}", target), "kestrio");
  EXPECT_EQ(target.calls, (std::vector<std::string>{"listen blocked-app-running", "fullscreen on"}));

  Target other;
  // Window "second" has no entry in allowed_commands, so the command is refused before the target
  // is touched.
  EXPECT_FALSE(run("window.set_fullscreen", R"({"value":true})", other, "second"));
  EXPECT_TRUE(other.calls.empty());
  // A name outside the table gets the not-found text even on main.
  EXPECT_EQ(run("window.nothing", "{}", other).error(), "Command window.nothing not found");
}

}  // namespace
}  // namespace kestrio::framework
