#include "platform/desktop_settings.h"

#include "platform/text.h"

namespace kestrio::platform {

namespace {

class GSettingsProgram final : public DesktopSettings {
 public:
  explicit GSettingsProgram(SessionPrograms& programs) : programs_(programs) {}

  std::optional<bool> autorun_never() override {
    auto result = programs_.run("gsettings", {"get", "org.gnome.desktop.media-handling", "autorun-never"}, {});
    // Not started, too slow, no such schema or key: the desktop has no such setting.
    if (!result || result->exit_code != 0) return std::nullopt;
    std::string_view value = trim(utf8_lossy(result->out));
    if (value == "true") return true;
    if (value == "false") return false;
    return std::nullopt;
  }

 private:
  SessionPrograms& programs_;
};

}  // namespace

std::unique_ptr<DesktopSettings> gsettings_program_settings(SessionPrograms& programs) {
  return std::make_unique<GSettingsProgram>(programs);
}

}  // namespace kestrio::platform
