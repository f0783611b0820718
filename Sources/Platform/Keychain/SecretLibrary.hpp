#pragma once

// The calls by D-Bus object path (secret-paths.h), which libsecret's header marks as open to
// change: bound by name from the library, so only their declarations come from the header.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

namespace kivo::platform::keychain::detail {

// The functions of libsecret and of the GLib libraries under it that the keychain calls, typed as
// their headers declare them. They are loaded at the first keychain call, so a run that never
// reads or writes a key does not map them.
struct SecretLibrary {
  // GLib
  decltype(&::g_error_free) errorFree;
  decltype(&::g_error_matches) errorMatches;
  decltype(&::g_hash_table_new) hashTableNew;
  decltype(&::g_hash_table_insert) hashTableInsert;
  decltype(&::g_hash_table_unref) hashTableUnref;
  decltype(&::g_list_free_full) listFreeFull;
  decltype(&::g_str_hash) strHash;
  decltype(&::g_str_equal) strEqual;
  decltype(&::g_strfreev) strfreev;
  // GObject
  decltype(&::g_object_unref) objectUnref;
  // GIO
  decltype(&::g_bus_get_sync) busGetSync;
  decltype(&::g_cancellable_new) cancellableNew;
  decltype(&::g_cancellable_cancel) cancellableCancel;
  decltype(&::g_io_error_quark) ioErrorQuark;
  decltype(&::g_dbus_error_quark) dbusErrorQuark;
  // libsecret
  decltype(&::secret_error_get_quark) errorGetQuark;
  decltype(&::secret_service_get_sync) serviceGetSync;
  decltype(&::secret_service_disconnect) serviceDisconnect;
  decltype(&::secret_service_search_sync) serviceSearchSync;
  decltype(&::secret_service_search_for_dbus_paths_sync) serviceSearchForDbusPathsSync;
  decltype(&::secret_service_get_secret_for_dbus_path_sync) serviceGetSecretForDbusPathSync;
  decltype(&::secret_service_unlock_dbus_paths_sync) serviceUnlockDbusPathsSync;
  decltype(&::secret_collection_for_alias_sync) collectionForAliasSync;
  decltype(&::secret_collection_get_locked) collectionGetLocked;
  decltype(&::secret_item_create_sync) itemCreateSync;
  decltype(&::secret_item_delete_sync) itemDeleteSync;
  decltype(&::secret_item_get_locked) itemGetLocked;
  decltype(&::secret_item_set_secret_sync) itemSetSecretSync;
  decltype(&::secret_value_new) valueNew;
  decltype(&::secret_value_get) valueGet;
  decltype(&::secret_value_unref) valueUnref;

  // "libsecret-1.so.0" with "libglib-2.0.so.0", "libgobject-2.0.so.0" and "libgio-2.0.so.0", loaded
  // on the first call. Throws foundation::SharedLibraryError when one cannot be loaded or lacks a
  // function.
  static const SecretLibrary& shared();
};

}  // namespace kivo::platform::keychain::detail
