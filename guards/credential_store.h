#pragma once
// Small secrets kept by the operating system's credential store, outside the
// program's own files: one text per (service, user key). Every failure carries
// a description of its cause.
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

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

// The desktop's store (the Secret Service on Linux, in its default collection).
CredentialStore& system_credential_store();

}  // namespace kestrio::guards
