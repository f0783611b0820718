#include "Platform/Keychain/GenericPassword.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <memory>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/SerialExecutor.hpp"

namespace kivo::platform::keychain {

namespace {

// By default GLib writes to standard output, the protocol channel: its log writer for info and
// debug messages (shown when G_MESSAGES_DEBUG is set) and g_print, through which GDBus prints its
// traffic (when G_DBUS_DEBUG is set). Any program that uses the keychain has both sent to standard
// error instead, before main and so before any thread exists, as GLib requires.
[[maybe_unused]] const bool glibOutputOnStandardError = [] {
  g_log_writer_default_set_use_stderr(TRUE);
  g_set_print_handler([](const gchar* text) { std::fputs(text, stderr); });
  return true;
}();

constexpr const char* serviceAttribute = "service";
constexpr const char* accountAttribute = "account";
constexpr const char* flavourAttribute = "flavour";

const SecretSchema* genericPasswordSchema() {
  // Items are matched by their attributes alone, so items written by other tools with the same
  // attributes are found too.
  static const SecretSchema schema = {"com.vorlane.kivo.GenericPassword",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {flavourAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Cancels the call's pending D-Bus requests once the deadline has passed. The timers run on one
// serial executor of their own, never on the caller's thread, which is blocked in the call.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); }) {
    if (limit <= std::chrono::milliseconds::zero()) {
      g_cancellable_cancel(cancellable_.get());
      return;
    }
    std::shared_ptr<GCancellable> cancellable = cancellable_;
    timer_ =
        watchdog()->postAfter(async::toDuration(limit), [cancellable] { g_cancellable_cancel(cancellable.get()); });
  }
  ~CallDeadline() {
    if (timer_) timer_->cancel();
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* get() const { return cancellable_.get(); }

 private:
  static const async::SerialExecutorPtr& watchdog() {
    static const auto executor =
        async::SerialExecutor::make("com.vorlane.kivo.keychain.deadline", async::WorkPriority::userInitiated);
    return executor;
  }

  std::shared_ptr<GCancellable> cancellable_;
  std::shared_ptr<async::TimerToken> timer_;
};

bool isTimeout(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

OSStatus statusForError(const GError* error) {
  if (isTimeout(error)) return errSecIO;
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED:
        return errSecInteractionNotAllowed;
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return errSecItemNotFound;
      case SECRET_ERROR_ALREADY_EXISTS:
        return errSecDuplicateItem;
      default:
        return errSecInternalComponent;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_BAD_ADDRESS:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return errSecNotAvailable;
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return errSecAuthFailed;
      default:
        return errSecInternalComponent;
    }
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
    return errSecNotAvailable;
  }
  return errSecInternalComponent;
}

// The status of a failed call. When the service has gone away, the cached connection is dropped
// so that the next call connects afresh.
OSStatus failure(GError* raw) {
  ErrorPtr error(raw);
  const OSStatus status = statusForError(error.get());
  if (status == errSecNotAvailable) secret_service_disconnect();
  return status;
}

OSStatus connect(GCancellable* cancellable, ObjectPtr<SecretService>& service) {
  GError* error = nullptr;
  service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
  if (service) return errSecSuccess;
  ErrorPtr owned(error);
  // Whatever keeps the service from being reached (no bus address, no bus, no keyring daemon)
  // means that there is no keychain, unless the deadline ended the attempt.
  const bool timedOut = owned && isTimeout(owned.get());
  secret_service_disconnect();
  return timedOut ? errSecIO : errSecNotAvailable;
}

std::unique_ptr<GHashTable, HashTableUnref> attributesOf(const GenericPasswordQuery& query) {
  // Keys and values are borrowed from `query`, which outlives the table.
  std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>(serviceAttribute), const_cast<char*>(query.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>(accountAttribute), const_cast<char*>(query.account.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>(flavourAttribute),
                      const_cast<char*>(flavourAttributeValue(query.flavour).data()));
  return table;
}

OSStatus findItems(SecretService* service, const GenericPasswordQuery& query, GCancellable* cancellable,
                   ItemList& items) {
  auto attributes = attributesOf(query);
  GError* error = nullptr;
  items.reset(secret_service_search_sync(service, genericPasswordSchema(), attributes.get(), SECRET_SEARCH_ALL,
                                         cancellable, &error));
  if (error != nullptr) return failure(error);
  return items ? errSecSuccess : errSecItemNotFound;
}

ValuePtr secretValue(foundation::ByteView secret) {
  return ValuePtr(secret_value_new(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()),
                                   "text/plain"));
}

}  // namespace

std::string_view flavourAttributeValue(KeychainFlavour flavour) noexcept {
  return flavour == KeychainFlavour::dataProtection ? "data-protection" : "login";
}

CopyMatchingResult copyMatching(const GenericPasswordQuery& query, bool allowInteraction,
                                std::chrono::milliseconds deadline) {
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return {status, std::nullopt};
  ItemList items;
  if (OSStatus status = findItems(service.get(), query, call.get(), items); status != errSecSuccess) {
    return {status, std::nullopt};
  }
  auto* item = static_cast<SecretItem*>(items->data);
  GError* error = nullptr;
  if (secret_item_get_locked(item)) {
    if (!allowInteraction) return {errSecInteractionNotAllowed, std::nullopt};
    GList one{item, nullptr, nullptr};
    const gint unlocked = secret_service_unlock_sync(service.get(), &one, call.get(), nullptr, &error);
    if (error != nullptr) return {failure(error), std::nullopt};
    if (unlocked == 0) return {errSecAuthFailed, std::nullopt};
  }
  if (!secret_item_load_secret_sync(item, call.get(), &error)) return {failure(error), std::nullopt};
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return {errSecSuccess, std::nullopt};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  const foundation::ByteView view(reinterpret_cast<const std::byte*>(bytes), length);
  return {errSecSuccess, foundation::Bytes(view.begin(), view.end())};
}

OSStatus updateItem(const GenericPasswordQuery& query, foundation::ByteView secret,
                    std::chrono::milliseconds deadline) {
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return status;
  ItemList items;
  if (OSStatus status = findItems(service.get(), query, call.get(), items); status != errSecSuccess) return status;
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
  auto value = secretValue(secret);
  GError* error = nullptr;
  if (!secret_item_set_secret_sync(item, value.get(), call.get(), &error)) return failure(error);
  return errSecSuccess;
}

OSStatus addItem(const GenericPasswordQuery& query, foundation::ByteView secret, std::chrono::milliseconds deadline) {
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return status;
  ItemList existing;
  const OSStatus found = findItems(service.get(), query, call.get(), existing);
  if (found == errSecSuccess) return errSecDuplicateItem;
  if (found != errSecItemNotFound) return found;

  GError* error = nullptr;
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                          SECRET_COLLECTION_NONE, call.get(), &error));
  if (error != nullptr) return failure(error);
  if (!collection) return errSecNoDefaultKeychain;
  if (secret_collection_get_locked(collection.get())) return errSecInteractionNotAllowed;

  auto attributes = attributesOf(query);
  auto value = secretValue(secret);
  const std::string label = query.account + " (" + query.service + ")";
  ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), genericPasswordSchema(), attributes.get(),
                                                     label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE, call.get(),
                                                     &error));
  if (error != nullptr) return failure(error);
  return item ? errSecSuccess : errSecInternalComponent;
}

OSStatus deleteItem(const GenericPasswordQuery& query, std::chrono::milliseconds deadline) {
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return status;
  ItemList items;
  if (OSStatus status = findItems(service.get(), query, call.get(), items); status != errSecSuccess) return status;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), call.get(), &error)) return failure(error);
  }
  return errSecSuccess;
}

}  // namespace kivo::platform::keychain
