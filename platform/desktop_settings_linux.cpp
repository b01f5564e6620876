// Autoplay on a GNOME-style desktop: org.gnome.desktop.media-handling autorun-never.
#include <gio/gio.h>
#include <unistd.h>

#include "platform/desktop_settings.h"
#include "platform/desktop_settings_linux.h"

namespace kestrio::platform {

namespace {

constexpr const char* media_schema = "org.gnome.desktop.media-handling";
constexpr const char* autorun_key = "autorun-never";

// Holds a schema source and a backend whose references it owns; either may be null, and then the
// system's default schemas or the default backend serve each read.
class GSettingsDesktop final : public DesktopSettings {
 public:
  GSettingsDesktop(GSettingsSchemaSource* source, GSettingsBackend* backend) : source_(source), backend_(backend) {}
  ~GSettingsDesktop() override {
    // Null members stand for the defaults, which this object never took over, so only owned
    // references are released.
    if (source_) g_settings_schema_source_unref(source_);
    if (backend_) g_object_unref(backend_);
  }

  std::optional<bool> autorun_never() override {
    // The default source is borrowed from GIO and is not released here.
    GSettingsSchemaSource* source = source_ ? source_ : g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    // Looked up first: GSettings aborts the program for a schema it does not know.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, media_schema, TRUE);
    if (!schema) return std::nullopt;
    std::optional<bool> answer;
    if (g_settings_schema_has_key(schema, autorun_key)) {
      GSettingsSchemaKey* key = g_settings_schema_get_key(schema, autorun_key);
      // A key of another type, such as a string, yields nothing instead of being read as a
      // boolean.
      if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN)) {
        // Built from the schema already found, so GSettings never looks the schema up by name
        // itself.
        GSettings* settings = g_settings_new_full(schema, backend_, nullptr);
        answer = g_settings_get_boolean(settings, autorun_key) != FALSE;
        g_object_unref(settings);
      }
      g_settings_schema_key_unref(key);
    }
    g_settings_schema_unref(schema);
    return answer;
  }

 private:
  GSettingsSchemaSource* source_;
  GSettingsBackend* backend_;
};

}  // namespace

std::unique_ptr<DesktopSettings> gsettings_desktop_settings(GSettingsSchemaSource* source,
                                                            GSettingsBackend* backend) {
  return std::make_unique<GSettingsDesktop>(source, backend);
}

DesktopSettings& system_desktop_settings() {
  // Chosen once, on the first call, and kept for the life of the process.
  static auto settings = [] {
    const auto& user = session_user();
    if (user && needs_other_user(*user, static_cast<std::uint32_t>(geteuid())))
      return gsettings_program_settings(session_programs());
    // Otherwise the settings are read in this process, from the system's schemas and default
    // backend.
    return gsettings_desktop_settings(nullptr, nullptr);
  }();
  return *settings;
}

}  // namespace kestrio::platform
