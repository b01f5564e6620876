// The credential store over the Secret Service (libsecret): one item per
// (service, user key) in the default collection, the value as its secret.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "guards/credential_store.h"

namespace kestrio::guards {

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "org.kestrio.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

std::string describe(const GError* error, const char* fallback) {
  return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
}

constexpr const char* kNoEntry = "No matching entry found in secure storage";

class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(ServicePtr service, std::string service_name, std::string user)
      : service_(std::move(service)), service_name_(std::move(service_name)), user_(std::move(user)) {}

  Result<std::string> read() override {
    GError* raw = nullptr;
    ValuePtr value(secret_service_lookup_sync(service_.get(), credential_schema(), attributes().get(), nullptr, &raw));
    ErrorPtr error(raw);
    if (error) return fail(describe(error.get(), "the secret service could not be read"));
    if (!value) return fail(kNoEntry);
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return std::string(data ? data : "", data ? length : 0);
  }

  Status write(std::string_view text) override {
    if (text.find('\0') != std::string_view::npos) return fail("the value holds a NUL character");
    ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    std::string label = user_ + "." + service_name_;
    GError* raw = nullptr;
    gboolean ok = secret_service_store_sync(service_.get(), credential_schema(), attributes().get(),
                                            SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!ok || error) return fail(describe(error.get(), "the secret service refused the value"));
    return {};
  }

  Status remove() override {
    GError* raw = nullptr;
    gboolean removed = secret_service_clear_sync(service_.get(), credential_schema(), attributes().get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return fail(describe(error.get(), "the secret service could not remove the entry"));
    if (!removed) return fail(kNoEntry);
    return {};
  }

 private:
  AttributesPtr attributes() const {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    // The table borrows the strings, which outlive every call that uses it.
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service_name_.c_str()));
    g_hash_table_insert(table, const_cast<char*>("username"), const_cast<char*>(user_.c_str()));
    return AttributesPtr(table);
  }

  ServicePtr service_;
  std::string service_name_;
  std::string user_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
    if (service.empty() || user.empty()) return fail("the service and the user key must not be empty");
    if (service.find('\0') != std::string_view::npos || user.find('\0') != std::string_view::npos)
      return fail("the service and the user key must not hold a NUL character");
    // A connection of its own for every entry: a shared one would keep talking
    // to a keyring daemon that has since been restarted.
    GError* raw = nullptr;
    ServicePtr connection(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                   nullptr, &raw));
    ErrorPtr error(raw);
    if (!connection || error) return fail(describe(error.get(), "the secret service is not available"));
    return std::make_unique<SecretServiceEntry>(std::move(connection), std::string(service), std::string(user));
  }
};

}  // namespace

CredentialStore& system_credential_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace kestrio::guards
