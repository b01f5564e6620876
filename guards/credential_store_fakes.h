/*
 * Keeps values in one map keyed by (service, user); each opened entry refers back to the store, so
 * its reads, writes and removals act on that map directly. Injected failures are looked up by user
 * key alone, so one error applies to every service for that user, and it is checked before the
 * stored value. open fails only through open_errors and creates no value; a missing value shows
 * only on read or remove, with the same text the helper program prints.
 */
#pragma once
// An in-memory credential store for unit tests, with failures that a test can
// switch on per user key.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "guards/credential_store.h"

namespace kestrio::guards {

class FakeCredentialStore final : public CredentialStore {
 public:
  // Values by (service, user).
  std::map<std::pair<std::string, std::string>, std::string> values;
  // User keys whose open / read / write / remove fails with the given description.
  std::map<std::string, std::string> open_errors, read_errors, write_errors, remove_errors;

  // The pointer points into the map and stays valid only until that key is erased.
  const std::string* value(std::string_view service, std::string_view user) const {
    auto it = values.find({std::string(service), std::string(user)});
    return it == values.end() ? nullptr : &it->second;
  }
  void set(std::string_view service, std::string_view user, std::string value) {
    values[{std::string(service), std::string(user)}] = std::move(value);
  }

  Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
    if (auto it = open_errors.find(std::string(user)); it != open_errors.end()) return fail(it->second);
    return std::make_unique<Entry>(*this, std::string(service), std::string(user));
  }

 private:
  // Holds a reference to the store, so the store must outlive every entry it hands out.
  class Entry final : public CredentialEntry {
   public:
    Entry(FakeCredentialStore& store, std::string service, std::string user)
        : store_(store), key_(std::move(service), std::move(user)) {}
    Result<std::string> read() override {
      if (auto e = error(store_.read_errors)) return fail(*e);
      auto it = store_.values.find(key_);
      if (it == store_.values.end()) return fail("No matching entry found in secure storage");
      return it->second;
    }
    Status write(std::string_view value) override {
      if (auto e = error(store_.write_errors)) return fail(*e);
      store_.values[key_] = std::string(value);
      return {};
    }
    Status remove() override {
      if (auto e = error(store_.remove_errors)) return fail(*e);
      // erase returning 0 means the key was absent, so removing twice fails the second time.
      if (store_.values.erase(key_) == 0) return fail("No matching entry found in secure storage");
      return {};
    }

   private:
    // Looks up key_.second, the user key; the service plays no part in error lookup.
    const std::string* error(const std::map<std::string, std::string>& errors) const {
      auto it = errors.find(key_.second);
      return it == errors.end() ? nullptr : &it->second;
    }
    FakeCredentialStore& store_;
    std::pair<std::string, std::string> key_;
  };
};

}  // namespace kestrio::guards
