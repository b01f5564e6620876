#pragma once
// The session's variables of an elevated copy. pkexec starts its target with
// a cleared environment, so the copy it started takes what it needs of the
// desktop session from the process that asked for it: the unelevated first
// copy, its parent, which waits until the elevated copy's window shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrio::host {

// The variables to take from a parent's environment block (NUL-separated
// NAME=value entries): the display (DISPLAY, XAUTHORITY) and the session bus
// (DBUS_SESSION_BUS_ADDRESS). Nothing else of the user's environment enters
// the root process: its libraries would make root-owned files in the user's
// folders (the web engine's data and runtime folders). With `automation`
// (the test build driven by WebDriver) also the automation switches,
// WEBKIT_INSPECTOR_SERVER from the parent's KESTRIO_ELEVATED_INSPECTOR_SERVER
// (the parent's own inspector address is still taken by the parent), and HOME
// from KESTRIO_ELEVATED_HOME, so that a test keeps root's own files (the web
// engine's data and caches) in a folder of the test rather than in /root.
std::vector<std::pair<std::string, std::string>> session_variables_from(std::string_view environment_block,
                                                                        bool automation);

// Whether a copy with these ids should take its parent's variables: it runs
// as root, pkexec named the user who asked (PKEXEC_UID, a plain decimal uid)
// and the parent is that user's process.
bool adopts_parent_environment(std::uint32_t effective_uid, std::optional<std::string_view> pkexec_uid,
                               std::optional<std::uint32_t> parent_real_uid);

// Done once at the very start, before anything reads the environment: sets
// the variables of session_variables_from, taken from the parent process when
// adopts_parent_environment allows it.
void adopt_session_environment();

}  // namespace kestrio::host
