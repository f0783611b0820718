#include "Platform/Keychain/GenericPassword.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/TimerThread.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"
#include "Platform/Keychain/SecretLibrary.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::platform::keychain {

namespace {

using detail::SecretLibrary;

// The libraries, once a call has loaded them.
const SecretLibrary& lib() { return SecretLibrary::shared(); }

// Whether the libraries are there; when they are not, the reason is logged once and every call
// reports that there is no keychain.
bool libraryLoaded() {
  static const bool loaded = [] {
    try {
      (void)SecretLibrary::shared();
      return true;
    } catch (const foundation::SharedLibraryError& error) {
      const log::Logger logger("com.vorlane.kivo", "keychain");
      logger.error("The keychain is unavailable: ", log::pub(std::string(error.what())));
      return false;
    }
  }();
  return loaded;
}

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
    if (object != nullptr) lib().objectUnref(object);
  }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { lib().errorFree(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { lib().hashTableUnref(table); }
};

struct ItemListFree {
  void operator()(GList* list) const { lib().listFreeFull(list, lib().objectUnref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct PathsFree {
  void operator()(gchar** paths) const { lib().strfreev(paths); }
};
using PathList = std::unique_ptr<gchar*, PathsFree>;

const gchar* firstPath(const PathList& paths) { return paths ? paths.get()[0] : nullptr; }

struct ValueUnref {
  void operator()(SecretValue* value) const { lib().valueUnref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Cancels the call's pending D-Bus requests once the deadline has passed. The cancel runs on the
// timer thread, never on the caller's thread, which is blocked in the call, nor on a worker thread:
// the caller may be one, and every other one may be waiting for it.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit)
      : cancellable_(lib().cancellableNew(), [](GCancellable* c) { lib().objectUnref(c); }) {
    if (limit <= std::chrono::milliseconds::zero()) {
      lib().cancellableCancel(cancellable_.get());
      return;
    }
    std::shared_ptr<GCancellable> cancellable = cancellable_;
    timer_ = async::runOnTimerThreadAfter(async::toDuration(limit),
                                          [cancellable] { lib().cancellableCancel(cancellable.get()); });
  }
  ~CallDeadline() {
    if (timer_) timer_->cancel();
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* get() const { return cancellable_.get(); }

 private:
  std::shared_ptr<GCancellable> cancellable_;
  std::shared_ptr<async::TimerToken> timer_;
};

bool isTimeout(const GError* error) {
  return lib().errorMatches(error, lib().ioErrorQuark(), G_IO_ERROR_CANCELLED) ||
         lib().errorMatches(error, lib().ioErrorQuark(), G_IO_ERROR_TIMED_OUT) ||
         lib().errorMatches(error, lib().dbusErrorQuark(), G_DBUS_ERROR_NO_REPLY) ||
         lib().errorMatches(error, lib().dbusErrorQuark(), G_DBUS_ERROR_TIMEOUT) ||
         lib().errorMatches(error, lib().dbusErrorQuark(), G_DBUS_ERROR_TIMED_OUT);
}

OSStatus statusForError(const GError* error) {
  if (isTimeout(error)) return errSecIO;
  if (error->domain == lib().errorGetQuark()) {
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
  if (error->domain == lib().dbusErrorQuark()) {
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
  if (lib().errorMatches(error, lib().ioErrorQuark(), G_IO_ERROR_CLOSED) ||
      lib().errorMatches(error, lib().ioErrorQuark(), G_IO_ERROR_CONNECTION_REFUSED) ||
      lib().errorMatches(error, lib().ioErrorQuark(), G_IO_ERROR_NOT_FOUND)) {
    return errSecNotAvailable;
  }
  return errSecInternalComponent;
}

// The status of a failed call. When the service has gone away, the cached connection is dropped
// so that the next call connects afresh.
OSStatus failure(GError* raw) {
  ErrorPtr error(raw);
  const OSStatus status = statusForError(error.get());
  if (status == errSecNotAvailable) lib().serviceDisconnect();
  return status;
}

OSStatus connect(GCancellable* cancellable, ObjectPtr<SecretService>& service) {
  GError* error = nullptr;
  service.reset(lib().serviceGetSync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
  if (service) return errSecSuccess;
  ErrorPtr owned(error);
  // Whatever keeps the service from being reached (no bus address, no bus, no keyring daemon)
  // means that there is no keychain, unless the deadline ended the attempt.
  const bool timedOut = owned && isTimeout(owned.get());
  lib().serviceDisconnect();
  return timedOut ? errSecIO : errSecNotAvailable;
}

// Keys and values are borrowed from the caller's texts, which outlive the table. An absent account
// or flavour leaves that attribute out of the search.
std::unique_ptr<GHashTable, HashTableUnref> attributesOf(const std::string& service, const std::string* account,
                                                         std::optional<KeychainFlavour> flavour) {
  std::unique_ptr<GHashTable, HashTableUnref> table(lib().hashTableNew(lib().strHash, lib().strEqual));
  lib().hashTableInsert(table.get(), const_cast<char*>(serviceAttribute), const_cast<char*>(service.c_str()));
  if (account != nullptr) {
    lib().hashTableInsert(table.get(), const_cast<char*>(accountAttribute), const_cast<char*>(account->c_str()));
  }
  if (flavour) {
    lib().hashTableInsert(table.get(), const_cast<char*>(flavourAttribute),
                          const_cast<char*>(flavourAttributeValue(*flavour).data()));
  }
  return table;
}

std::unique_ptr<GHashTable, HashTableUnref> attributesOf(const GenericPasswordQuery& query) {
  return attributesOf(query.service, &query.account, query.flavour);
}

OSStatus searchItems(SecretService* service, GHashTable* attributes, GCancellable* cancellable, ItemList& items) {
  GError* error = nullptr;
  items.reset(
      lib().serviceSearchSync(service, genericPasswordSchema(), attributes, SECRET_SEARCH_ALL, cancellable, &error));
  if (error != nullptr) return failure(error);
  return items ? errSecSuccess : errSecItemNotFound;
}

OSStatus findItems(SecretService* service, const GenericPasswordQuery& query, GCancellable* cancellable,
                   ItemList& items) {
  auto attributes = attributesOf(query);
  return searchItems(service, attributes.get(), cancellable, items);
}

OSStatus deleteAll(const ItemList& items, GCancellable* cancellable) {
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    GError* error = nullptr;
    if (!lib().itemDeleteSync(static_cast<SecretItem*>(node->data), cancellable, &error)) return failure(error);
  }
  return errSecSuccess;
}

// The items of a whole service, for the service-wide calls.
OSStatus findServiceItems(const std::string& serviceName, std::chrono::milliseconds deadline,
                          const std::function<OSStatus(ItemList&, GCancellable*)>& use) {
  if (!libraryLoaded()) return errSecNotAvailable;
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return status;
  auto attributes = attributesOf(serviceName, nullptr, std::nullopt);
  ItemList items;
  if (OSStatus status = searchItems(service.get(), attributes.get(), call.get(), items); status != errSecSuccess) {
    return status;
  }
  return use(items, call.get());
}

ValuePtr secretValue(foundation::ByteView secret) {
  return ValuePtr(
      lib().valueNew(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()), "text/plain"));
}

}  // namespace

void prepareConnection(std::chrono::milliseconds deadline) {
  if (!libraryLoaded()) return;
  // GIO keeps its connection to the session bus only while someone holds it: held here (as
  // libsecret's service holds it once a call has connected), so that a call that has not reached it
  // yet finds it instead of connecting again; never released at exit, while its thread may run.
  static std::mutex lock;
  static GDBusConnection* held = nullptr;
  CallDeadline call(deadline);
  GError* error = nullptr;
  GDBusConnection* bus = lib().busGetSync(G_BUS_TYPE_SESSION, call.get(), &error);
  if (error != nullptr) lib().errorFree(error);
  if (bus == nullptr) return;
  ObjectPtr<GDBusConnection> previous;
  const std::lock_guard guard(lock);
  previous.reset(std::exchange(held, bus));
}

std::string_view flavourAttributeValue(KeychainFlavour flavour) noexcept {
  return flavour == KeychainFlavour::dataProtection ? "data-protection" : "login";
}

CopyMatchingResult copyMatching(const GenericPasswordQuery& query, bool allowInteraction,
                                std::chrono::milliseconds deadline) {
  if (!libraryLoaded()) return {errSecNotAvailable, std::nullopt};
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return {status, std::nullopt};
  // By the items' object paths: the service answers the search with the unlocked and the locked
  // items apart and gives the secret (through the same encrypted session) by path, so no proxy of
  // the item is made, whose properties and signal subscriptions took four more exchanges.
  auto attributes = attributesOf(query);
  gchar** unlockedPaths = nullptr;
  gchar** lockedPaths = nullptr;
  GError* error = nullptr;
  (void)lib().serviceSearchForDbusPathsSync(service.get(), genericPasswordSchema(), attributes.get(), call.get(),
                                            &unlockedPaths, &lockedPaths, &error);
  const PathList unlocked(unlockedPaths);
  const PathList locked(lockedPaths);
  if (error != nullptr) return {failure(error), std::nullopt};
  // The first match, an unlocked one before any locked one.
  const gchar* path = firstPath(unlocked);
  if (path == nullptr && firstPath(locked) != nullptr) {
    if (!allowInteraction) return {errSecInteractionNotAllowed, std::nullopt};
    path = firstPath(locked);
    const gchar* one[] = {path, nullptr};
    gchar** unlockedNow = nullptr;
    const gint count = lib().serviceUnlockDbusPathsSync(service.get(), one, call.get(), &unlockedNow, &error);
    const PathList done(unlockedNow);
    if (error != nullptr) return {failure(error), std::nullopt};
    if (count == 0) return {errSecAuthFailed, std::nullopt};
  }
  if (path == nullptr) return {errSecItemNotFound, std::nullopt};
  ValuePtr value(lib().serviceGetSecretForDbusPathSync(service.get(), path, call.get(), &error));
  if (error != nullptr) return {failure(error), std::nullopt};
  // The service leaves out an item that is locked (or gone) by now: as a locked item is reported.
  if (!value) return {errSecInteractionNotAllowed, std::nullopt};
  gsize length = 0;
  const gchar* bytes = lib().valueGet(value.get(), &length);
  const foundation::ByteView view(reinterpret_cast<const std::byte*>(bytes), length);
  return {errSecSuccess, foundation::Bytes(view.begin(), view.end())};
}

OSStatus updateItem(const GenericPasswordQuery& query, foundation::ByteView secret,
                    std::chrono::milliseconds deadline) {
  if (!libraryLoaded()) return errSecNotAvailable;
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return status;
  ItemList items;
  if (OSStatus status = findItems(service.get(), query, call.get(), items); status != errSecSuccess) return status;
  auto* item = static_cast<SecretItem*>(items->data);
  if (lib().itemGetLocked(item)) return errSecInteractionNotAllowed;
  auto value = secretValue(secret);
  GError* error = nullptr;
  if (!lib().itemSetSecretSync(item, value.get(), call.get(), &error)) return failure(error);
  return errSecSuccess;
}

OSStatus addItem(const GenericPasswordQuery& query, foundation::ByteView secret, std::chrono::milliseconds deadline) {
  if (!libraryLoaded()) return errSecNotAvailable;
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return status;
  ItemList existing;
  const OSStatus found = findItems(service.get(), query, call.get(), existing);
  if (found == errSecSuccess) return errSecDuplicateItem;
  if (found != errSecItemNotFound) return found;

  GError* error = nullptr;
  ObjectPtr<SecretCollection> collection(lib().collectionForAliasSync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                      SECRET_COLLECTION_NONE, call.get(), &error));
  if (error != nullptr) return failure(error);
  if (!collection) return errSecNoDefaultKeychain;
  if (lib().collectionGetLocked(collection.get())) return errSecInteractionNotAllowed;

  auto attributes = attributesOf(query);
  auto value = secretValue(secret);
  const std::string label = query.account + " (" + query.service + ")";
  ObjectPtr<SecretItem> item(lib().itemCreateSync(collection.get(), genericPasswordSchema(), attributes.get(),
                                                  label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE, call.get(),
                                                  &error));
  if (error != nullptr) return failure(error);
  return item ? errSecSuccess : errSecInternalComponent;
}

OSStatus deleteItem(const GenericPasswordQuery& query, std::chrono::milliseconds deadline) {
  if (!libraryLoaded()) return errSecNotAvailable;
  CallDeadline call(deadline);
  ObjectPtr<SecretService> service;
  if (OSStatus status = connect(call.get(), service); status != errSecSuccess) return status;
  ItemList items;
  if (OSStatus status = findItems(service.get(), query, call.get(), items); status != errSecSuccess) return status;
  return deleteAll(items, call.get());
}

OSStatus hasItems(const std::string& service, std::chrono::milliseconds deadline) {
  return findServiceItems(service, deadline, [](ItemList&, GCancellable*) { return errSecSuccess; });
}

OSStatus deleteItems(const std::string& service, std::chrono::milliseconds deadline) {
  return findServiceItems(service, deadline,
                          [](ItemList& items, GCancellable* cancellable) { return deleteAll(items, cancellable); });
}

}  // namespace kivo::platform::keychain
