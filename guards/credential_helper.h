#pragma once
// The program's own credential helper: run as the session user, it does one
// credential-store operation on that user's Secret Service and ends. It is a
// small program of its own (kestrio-keyring, next to the executable: quick to
// start, it loads nothing but libsecret) and also a mode of the executable. It never unlocks anything: a locked or missing
// default collection is an error, so no unlock prompt is ever raised (one
// would sit unanswerable behind the examination window and its keyboard grab).
//
//   kestrio-keyring open|read|write|remove SERVICE USER
//   kestrio --credential-helper open|read|write|remove SERVICE USER
//
// `write` takes the value from the environment variable named below (the
// command line of a process can be read by every user, its environment only
// by its owner). `read` prints the value on standard output. Success ends with
// code 0; a failure prints its description on standard error and ends with 1.
namespace kestrio::guards {

inline constexpr const char* kCredentialHelperFlag = "--credential-helper";
inline constexpr const char* kCredentialHelperProgram = "kestrio-keyring";
inline constexpr const char* kCredentialValueVariable = "KESTRIO_CREDENTIAL_VALUE";

// argv as given to the program after the flag (operation, service, user key).
int run_credential_helper(int argc, char** argv);

}  // namespace kestrio::guards
