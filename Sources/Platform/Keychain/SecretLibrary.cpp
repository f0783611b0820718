#include "Platform/Keychain/SecretLibrary.hpp"

#include "Platform/Foundation/SharedLibrary.hpp"
#include "Platform/Keychain/GLibOutput.hpp"

namespace kivo::platform::keychain::detail {

namespace {

using foundation::SharedLibrary;

SecretLibrary load() {
  const SharedLibrary glib("libglib-2.0.so.0");
  const SharedLibrary gobject("libgobject-2.0.so.0");
  const SharedLibrary gio("libgio-2.0.so.0");
  const SharedLibrary secret("libsecret-1.so.0");
  SecretLibrary s{};
  glib.bind(s.errorFree, "g_error_free");
  glib.bind(s.errorMatches, "g_error_matches");
  glib.bind(s.hashTableNew, "g_hash_table_new");
  glib.bind(s.hashTableInsert, "g_hash_table_insert");
  glib.bind(s.hashTableUnref, "g_hash_table_unref");
  glib.bind(s.listFreeFull, "g_list_free_full");
  glib.bind(s.strHash, "g_str_hash");
  glib.bind(s.strEqual, "g_str_equal");
  glib.bind(s.strfreev, "g_strfreev");
  gobject.bind(s.objectUnref, "g_object_unref");
  gio.bind(s.busGetSync, "g_bus_get_sync");
  gio.bind(s.cancellableNew, "g_cancellable_new");
  gio.bind(s.cancellableCancel, "g_cancellable_cancel");
  gio.bind(s.ioErrorQuark, "g_io_error_quark");
  gio.bind(s.dbusErrorQuark, "g_dbus_error_quark");
  secret.bind(s.errorGetQuark, "secret_error_get_quark");
  secret.bind(s.serviceGetSync, "secret_service_get_sync");
  secret.bind(s.serviceDisconnect, "secret_service_disconnect");
  secret.bind(s.serviceSearchSync, "secret_service_search_sync");
  secret.bind(s.serviceSearchForDbusPathsSync, "secret_service_search_for_dbus_paths_sync");
  secret.bind(s.serviceGetSecretForDbusPathSync, "secret_service_get_secret_for_dbus_path_sync");
  secret.bind(s.serviceUnlockDbusPathsSync, "secret_service_unlock_dbus_paths_sync");
  secret.bind(s.collectionForAliasSync, "secret_collection_for_alias_sync");
  secret.bind(s.collectionGetLocked, "secret_collection_get_locked");
  secret.bind(s.itemCreateSync, "secret_item_create_sync");
  secret.bind(s.itemDeleteSync, "secret_item_delete_sync");
  secret.bind(s.itemGetLocked, "secret_item_get_locked");
  secret.bind(s.itemSetSecretSync, "secret_item_set_secret_sync");
  secret.bind(s.valueNew, "secret_value_new");
  secret.bind(s.valueGet, "secret_value_get");
  secret.bind(s.valueUnref, "secret_value_unref");

  // Before the first other GLib call of the keychain, as GLib requires.
  sendGLibOutputToStandardError();
  return s;
}

}  // namespace

const SecretLibrary& SecretLibrary::shared() {
  static const SecretLibrary library = load();
  return library;
}

}  // namespace kivo::platform::keychain::detail
