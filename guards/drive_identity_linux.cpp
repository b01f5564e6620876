// On Linux the examination drive is the mount that holds the executable.
#include "guards/drive_identity.h"

namespace kestrio::guards {

const DriveRules& platform_drive_rules() { return mount_rules(); }

}  // namespace kestrio::guards
