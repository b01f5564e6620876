#pragma once
// Whether the web engine's sandbox can work for this process. The engine
// builds its sandbox with bubblewrap in a new user namespace; as root that
// needs nothing more, as another user the system must let unprivileged users
// make user namespaces (some systems switch that off). Without it every web
// process the engine starts in its sandbox ends at once and the window stays
// empty.
namespace kestrio::platform {

// Tries it in a child that makes a user namespace and ends.
bool can_make_user_namespace();

}  // namespace kestrio::platform
