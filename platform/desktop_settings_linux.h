#pragma once
// The GSettings form of the desktop settings, for tests that bring their own
// schemas or keep the values in memory.
#include <memory>

#include "platform/desktop_settings.h"

typedef struct _GSettingsSchemaSource GSettingsSchemaSource;
typedef struct _GSettingsBackend GSettingsBackend;

namespace kestrio::platform {

// Takes over both references; null means the system's schemas / default backend.
std::unique_ptr<DesktopSettings> gsettings_desktop_settings(GSettingsSchemaSource* source,
                                                            GSettingsBackend* backend);

}  // namespace kestrio::platform
