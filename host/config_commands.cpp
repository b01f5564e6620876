// The page's access to the configuration switches.
#include "host/command_registry.h"
#include "host/command_table.h"
#include "host/runtime_config.h"

namespace kestrio::host {

void register_config_commands(CommandTable& table) {
  table.add("get_app_runtime_flags", [](const CommandArgs&, CallContext& c) -> Result<Json> {
    return get_app_runtime_flags(c.services);
  });
}

}  // namespace kestrio::host
