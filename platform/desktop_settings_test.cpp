/*
 * Checks both readers of the autorun setting: the in-process GSettings one against the installed
 * desktop schema with values kept in memory, and against schemas compiled into temporary folders
 * that lack the schema, lack the key or give it another type; and the program-based one against
 * scripted gsettings output. The define makes GIO declare its backend API, which
 * g_memory_settings_backend_new needs.
 */
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/desktop_settings.h"
#include "platform/desktop_settings_linux.h"

namespace kestrio::platform {
namespace {

namespace fs = std::filesystem;

TEST(AutorunSetting, ReadFromTheDesktopSchema) {
  GSettingsSchemaSource* system = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      system ? g_settings_schema_source_lookup(system, "org.gnome.desktop.media-handling", TRUE) : nullptr;
  if (!schema) GTEST_SKIP() << "the desktop's media-handling schema is not installed";

  GSettingsBackend* backend = g_memory_settings_backend_new();
  // The factory takes over one reference, so another is added; the test keeps its own to write
  // through below and releases it at the end.
  auto settings = gsettings_desktop_settings(nullptr, G_SETTINGS_BACKEND(g_object_ref(backend)));
  EXPECT_EQ(settings->autorun_never(), std::optional<bool>(false));  // the schema's default

  // A writer on the same memory backend; the change shows through because each read builds a new
  // GSettings on that backend.
  GSettings* writer = g_settings_new_full(schema, backend, nullptr);
  ASSERT_TRUE(g_settings_set_boolean(writer, "autorun-never", TRUE));
  EXPECT_EQ(settings->autorun_never(), std::optional<bool>(true));
  g_object_unref(writer);
  g_settings_schema_unref(schema);
  g_object_unref(backend);
}

// Schemas compiled into a folder of their own.
GSettingsSchemaSource* compiled(const fs::path& dir, const std::string& xml) {
  fs::create_directories(dir);
  std::ofstream(dir / "test.gschema.xml") << xml;
  std::string cmd = "glib-compile-schemas " + dir.string() + " 2>/dev/null";
  // Null, and so a skipped test, when the compiler is missing or rejects the XML.
  if (std::system(cmd.c_str()) != 0) return nullptr;
  // No parent source, so the system's schemas stay out of sight and only the compiled test schema
  // is known.
  return g_settings_schema_source_new_from_directory(dir.c_str(), nullptr, TRUE, nullptr);
}

TEST(AutorunSetting, NoSchemaOrNoKeyMeansNotSwitchedOff) {
  // The process id keeps concurrent test runs from sharing a folder.
  fs::path dir = fs::temp_directory_path() / ("kestrio-schemas-" + std::to_string(getpid()));
  auto without_schema = compiled(dir / "a", R"(<schemalist><schema id="org.example.other" path="/org/example/other/">
    <key name="autorun-never" type="b"><default>true</default></key></schema></schemalist>)");
  auto without_key = compiled(dir / "b", R"(<schemalist><schema id="org.gnome.desktop.media-handling"
    path="/org/gnome/desktop/media-handling/"><key name="automount" type="b"><default>true</default></key>
    </schema></schemalist>)");
  auto wrong_type = compiled(dir / "c", R"(<schemalist><schema id="org.gnome.desktop.media-handling"
    path="/org/gnome/desktop/media-handling/"><key name="autorun-never" type="s"><default>'yes'</default></key>
    </schema></schemalist>)");
  if (!without_schema || !without_key || !wrong_type) GTEST_SKIP() << "glib-compile-schemas not available";
  for (auto* source : {without_schema, without_key, wrong_type}) {
    // Each source is taken over by the factory along with a fresh memory backend.
    EXPECT_EQ(gsettings_desktop_settings(source, g_memory_settings_backend_new())->autorun_never(), std::nullopt);
  }
  fs::remove_all(dir);
}

// What gsettings, run as the session user, prints for the setting.
class ScriptedGSettings final : public SessionPrograms {
 public:
  Result<ProgramOutput> answer;
  std::vector<std::string> seen;
  Result<ProgramOutput> run(const std::string& program, const std::vector<std::string>& args,
                            const SessionRun&) override {
    // Records the last call as the program followed by its arguments.
    seen = {program};
    seen.insert(seen.end(), args.begin(), args.end());
    return answer;
  }
};

TEST(AutorunSetting, ReadByGSettingsRunAsTheSessionUser) {
  struct Case {
    Result<ProgramOutput> answer;
    std::optional<bool> expected;
  };
  // Only exit status 0 with a trimmed output of true or false gives an answer; a nonzero exit
  // yields nothing even when the output says true.
  const Case cases[] = {
      {ProgramOutput{0, "true\n", ""}, true},
      {ProgramOutput{0, "false\n", ""}, false},
      {ProgramOutput{0, "'yes'\n", ""}, std::nullopt},  // a key of another type
      {ProgramOutput{1, "", "No such schema \u201corg.gnome.desktop.media-handling\u201d\n"}, std::nullopt},
      {ProgramOutput{1, "true\n", ""}, std::nullopt},
      {fail("gsettings did not finish within 1500 ms"), std::nullopt},
  };
  for (const auto& c : cases) {
    ScriptedGSettings programs;
    programs.answer = c.answer;
    EXPECT_EQ(gsettings_program_settings(programs)->autorun_never(), c.expected)
        << (c.answer ? c.answer->out : c.answer.error());
    // The command line is fixed: schema and key are passed as separate arguments.
    EXPECT_EQ(programs.seen, (std::vector<std::string>{"gsettings", "get", "org.gnome.desktop.media-handling",
                                                       "autorun-never"}));
  }
}

}  // namespace
}  // namespace kestrio::platform
