#pragma once
// Small secrets kept by the operating system's credential store, outside the
// program's own files: one text per (service, user key). Every failure carries
// a description of its cause.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrio::platform {
class ProgramImage;
class SessionPrograms;
}

namespace kestrio::guards {

// One addressed entry; it may or may not hold a value yet.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The stored text; fails when there is none or the store cannot be read.
  virtual Result<std::string> read() = 0;
  // Creates the entry or replaces its value.
  virtual Status write(std::string_view value) = 0;
  // Removes the entry; fails when there was none or it could not be removed.
  virtual Status remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Addresses the entry; fails when the store itself cannot be reached.
  virtual Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) = 0;
};

// The desktop's store (the Secret Service on Linux, in its default collection),
// the session user's; every call answers within the limit below.
CredentialStore& system_credential_store();

// The longest one call of the store may take before it answers an error. Each
// call starts the helper program, which on a busy computer alone can take
// seconds; a lock check that gave up early would let a locked copy start.
inline constexpr std::chrono::milliseconds kCredentialCallLimit{10000};

// A program that does one store operation per run (guards/credential_helper.h):
// started as `program`, its arguments after `leading_args`.
struct CredentialHelper {
  Result<std::filesystem::path> program;
  std::vector<std::string> leading_args;
  // The program's file as it was read when the store was made, run in its
  // place: the drive it lies on may be pulled (or the file replaced) before
  // the next call. Without it, `program` itself is run.
  std::shared_ptr<const platform::ProgramImage> image;
};

// The small helper program when a regular file of that name lies next to
// `executable` (never through a link), else the executable's own helper mode
// (slower to start: it loads the whole program) from `own_file`, the file of
// the running program. Either is copied into memory now. A process of root's
// (`effective_uid` 0) takes the small helper only when it is root's and no one
// else may write it: root runs no file that a user could have changed.
CredentialHelper credential_helper_for(const Result<std::filesystem::path>& executable,
                                       const std::filesystem::path& own_file, std::uint32_t effective_uid);

// The store reached through `helper` run by `programs`, each run ended after
// `time_limit`.
std::unique_ptr<CredentialStore> helper_credential_store(platform::SessionPrograms& programs, CredentialHelper helper,
                                                         std::chrono::milliseconds time_limit);

}  // namespace kestrio::guards
