// The credential helper over libsecret, confined to the default collection and
// never unlocking it: every call that could ask for a prompt is avoided
// (collection searches without SECRET_SEARCH_UNLOCK, a locked collection or
// item refused before it is touched).
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "guards/credential_helper.h"

namespace kestrio::guards {

namespace {

// The schema's two string attributes are the keys of every item; the null-named entry ends the
// list. Under SECRET_SCHEMA_NONE libsecret also matches the schema name, so items with the same
// attributes under another schema are not found.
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

// Deleters for the unique_ptr aliases below, each releasing with the matching GLib or libsecret
// call; ItemListFree unrefs every item and then frees the list itself.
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
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemListFree>;

// The in-memory fake returns the same text for a missing entry.
constexpr const char* kNoEntry = "No matching entry found in secure storage";

// A call can fail without setting an error, or set one with a null or empty message; then the
// fallback text is used.
std::string describe(const GError* error, const char* fallback) {
  return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
}

// Prints without a trailing newline and returns 1, so a caller can return it directly as the exit
// code.
int failed(const std::string& description) {
  std::fputs(description.c_str(), stderr);
  std::fflush(stderr);
  return 1;
}

// Without a bus address GDBus would start a bus of its own (autolaunch): take
// the runtime folder's socket when there is one, else refuse.
bool choose_bus(std::string& error) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A non-empty address already set is left as it is.
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    // For example, XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/bus and, if that is a
    // socket, the address unix:path=/run/user/1000/bus.
    std::string socket = std::string(runtime) + "/bus";
    struct stat st{};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      std::string value = "unix:path=" + socket;
      // This must happen before secret_service_get_sync, which reads the variable when it
      // connects.
      setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
      return true;
    }
  }
  error = "the session bus is not known (DBUS_SESSION_BUS_ADDRESS is not set)";
  return false;
}

// Members are destroyed in reverse order, so the collection is released before the service.
struct Store {
  ServicePtr service;
  CollectionPtr collection;
};

// The service and its default collection, unlocked; an error text otherwise.
std::string open_store(Store& store) {
  std::string bus_error;
  if (!choose_bus(bus_error)) return bus_error;
  GError* raw = nullptr;
  // SECRET_SERVICE_OPEN_SESSION opens a transfer session up front, which reading and writing
  // secret values need.
  store.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!store.service || error) return describe(error.get(), "the secret service is not available");
  // A GError out-parameter must be null when passed, so the one already used is cleared first.
  raw = nullptr;
  store.collection.reset(
      secret_collection_for_alias_sync(store.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  error.reset(raw);
  if (error) return describe(error.get(), "the default keyring could not be read");
  if (!store.collection) return "the secret service has no default keyring";
  // Nothing here unlocks; a locked collection is reported and the helper ends.
  if (secret_collection_get_locked(store.collection.get())) return "the default keyring is locked";
  return {};
}

AttributesPtr attributes(const char* service, const char* user) {
  // The table has no destroy functions, so it neither copies nor frees its keys and values;
  // service and user must outlive it, which holds for the synchronous calls below.
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service));
  g_hash_table_insert(table, const_cast<char*>("username"), const_cast<char*>(user));
  return AttributesPtr(table);
}

// Returns 0 with items filled, or 1 after printing the cause. An empty result is a null list and
// reads as no entry. One locked match fails the whole search, before any item is read or deleted.
int search(Store& store, const char* service, const char* user, SecretSearchFlags flags, ItemsPtr& items) {
  GError* raw = nullptr;
  items.reset(secret_collection_search_sync(store.collection.get(), credential_schema(), attributes(service, user).get(),
                                            flags, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return failed(describe(error.get(), "the secret service could not be searched"));
  if (!items) return failed(kNoEntry);
  for (GList* l = items.get(); l; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return failed("the entry is locked");
  }
  return 0;
}

int read_entry(Store& store, const char* service, const char* user) {
  ItemsPtr items;
  // Without SECRET_SEARCH_ALL at most one match comes back. SECRET_SEARCH_LOAD_SECRETS loads its
  // value during the search.
  if (int rc = search(store, service, user, SECRET_SEARCH_LOAD_SECRETS, items)) return rc;
  // search has made sure the list is not null, so its first item exists.
  ValuePtr value(secret_item_get_secret(SECRET_ITEM(items->data)));
  if (!value) return failed("the secret service did not give the value");
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  // The bytes are written as they are, with no newline; an empty value prints nothing and still
  // succeeds.
  if (data && length) std::fwrite(data, 1, length, stdout);
  std::fflush(stdout);
  return 0;
}

int write_entry(Store& store, const char* service, const char* user) {
  const char* text = std::getenv(kCredentialValueVariable);
  // Only an unset variable is refused; an empty string is stored as an empty value.
  if (!text) return failed("no value was given");
  // A length of -1 means the text runs up to its NUL.
  ValuePtr value(secret_value_new(text, -1, "text/plain"));
  // For example, user "exam" and service "kestrio" give the label "exam.kestrio".
  std::string label = std::string(user) + "." + service;
  GError* raw = nullptr;
  std::unique_ptr<SecretItem, ObjectUnref> item(
      secret_item_create_sync(store.collection.get(), credential_schema(), attributes(service, user).get(),
                              label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  ErrorPtr error(raw);
  if (!item || error) return failed(describe(error.get(), "the secret service refused the value"));
  return 0;
}

int remove_entry(Store& store, const char* service, const char* user) {
  ItemsPtr items;
  // SECRET_SEARCH_ALL returns every match, so duplicates are all removed.
  if (int rc = search(store, service, user, SECRET_SEARCH_ALL, items)) return rc;
  for (GList* l = items.get(); l; l = l->next) {
    GError* raw = nullptr;
    gboolean ok = secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &raw);
    ErrorPtr error(raw);
    // Stops at the first failed deletion; items already deleted stay deleted.
    if (!ok || error) return failed(describe(error.get(), "the secret service could not remove the entry"));
  }
  return 0;
}

}  // namespace

int run_credential_helper(int argc, char** argv) {
  // argv starts after the flag or program name, so exactly operation, service and user are
  // expected.
  if (argc != 3) return failed("usage: --credential-helper open|read|write|remove SERVICE USER");
  std::string_view operation = argv[0];
  const char* service = argv[1];
  const char* user = argv[2];
  Store store;
  // The store is opened before the operation is dispatched, so an unreachable or locked keyring
  // fails even an unknown operation; "open" does nothing beyond this check.
  if (std::string error = open_store(store); !error.empty()) return failed(error);
  if (operation == "open") return 0;
  if (operation == "read") return read_entry(store, service, user);
  if (operation == "write") return write_entry(store, service, user);
  if (operation == "remove") return remove_entry(store, service, user);
  return failed("unknown operation: " + std::string(operation));
}

}  // namespace kestrio::guards
