#pragma once
// The environment of the window process. pkexec starts its target with a
// cleared environment; the root copy it started (the supervisor,
// host/supervisor.h) takes nothing of the user's into its own, but gives the
// window process it starts as the session user what it needs of the desktop
// session, taken from the process that asked for the relaunch: the unelevated
// first copy, its parent, which waits until the window process's window shows.
// The window process runs as that user: whatever these variables name (an X
// authority file, a session-bus address) it reaches with the user's rights.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/session_user.h"

namespace kestrio::host {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The variables to take from an environment block (NUL-separated NAME=value
// entries): the display (DISPLAY, XAUTHORITY), the session bus
// (DBUS_SESSION_BUS_ADDRESS) and the user's XDG folders (XDG_RUNTIME_DIR,
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME), and the session's language
// (LANG, LANGUAGE, LC_ALL, LC_*) where its value names a locale
// (host/locale_variables.h). With `automation` (the test
// build driven by WebDriver) also the automation switches, and
// WEBKIT_INSPECTOR_SERVER from the parent's KESTRIO_ELEVATED_INSPECTOR_SERVER
// (the parent's own inspector address is still taken by the parent).
Variables session_variables_from(std::string_view environment_block, bool automation);

// Whether a root copy should take its parent's variables: pkexec named the
// user who asked (PKEXEC_UID, a plain decimal uid) and the parent is that
// user's process.
bool adopts_parent_environment(std::uint32_t effective_uid, std::optional<std::string_view> pkexec_uid,
                               std::optional<std::uint32_t> parent_real_uid);

// Whether DISPLAY names a display of this computer reached through its local
// socket: ":N" or ":N.S" (decimal numbers). A host name, a TCP display or a
// socket path would let the window process send the user's X authority
// elsewhere.
bool is_local_display(std::string_view display);

// The whole environment of the window process: the session variables taken
// (the display only when it is local, else the error text that ends the
// start), the user's HOME, USER and LOGNAME, and `search_path` as PATH.
Result<Variables> window_environment(const Variables& session, const platform::SessionUser& user,
                                               std::string_view search_path);

// Done first in every start of the program: unsets each language variable of
// the process's own environment whose value is not passed on
// (host/locale_variables.h), so that neither the toolkit's locale nor
// anything the process starts sees it. pkexec would refuse the whole relaunch
// for a value with a slash.
void drop_malformed_locale_variables();

// Done once at the very start of a single root process (root for root): sets
// the variables of session_variables_from, taken from the parent process when
// adopts_parent_environment allows it (pkexec used by root itself).
void adopt_session_environment();

// The session variables for the window process (session_variables_from):
// taken from the parent's environment when adopts_parent_environment allows
// it, else from the process's own.
Variables session_variables();

}  // namespace kestrio::host
