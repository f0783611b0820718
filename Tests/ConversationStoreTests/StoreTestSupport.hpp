/*
 * Gives tests three ways to reach conversation data: through a live store on its own executor,
 * through a direct connection to the store's file, and through a legacy database written from
 * plain rows. The legacy writer creates the file and its table and returns the path, so it is
 * called once per root directory before anything reads the file. A log capture limited to the
 * store's category and a short date helper complete the set.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/TestIDs.hpp"

namespace kivo::test {

// Runs `function(store)` on the store's executor and waits for it.
template <class F>
auto onStore(plugin_conversation_manager::ConversationStore& store, F function) {
  using R = std::invoke_result_t<F&, plugin_conversation_manager::ConversationStore&>;
  // A void result needs its own branch, because std::optional<void> cannot be formed.
  if constexpr (std::is_void_v<R>) {
    store.executor()->dispatchSync([&] { function(store); });
  } else {
    std::optional<R> result;
    // Capturing by reference works because dispatchSync returns after the call has finished. The
    // optional lets the result type do without a default constructor.
    store.executor()->dispatchSync([&] { result.emplace(function(store)); });
    return std::move(*result);
  }
}

inline platform::foundation::Date at1970(double seconds) {
  return platform::foundation::Date::fromTimeIntervalSince1970(seconds);
}

// The error lines the conversation store writes while it lives.
struct StoreLogCapture : LogCapture {
  StoreLogCapture() : LogCapture(category("conversation.store")) {}
  std::vector<std::string> lines() const { return texts(); }
};

// Raw access to a store file, as another program (or a damaged disk) would touch it.
inline platform::persistence::Connection rawStore(const std::filesystem::path& directory) {
  // Opens with readWrite, not the readWriteCreate mode used for the legacy file, so the store
  // should have created its database first.
  return platform::persistence::Connection::open(directory / "conversations.sqlite",
                                                 {platform::persistence::OpenMode::readWrite});
}

// A database of the previous major version: "<root>/Core/Kivo.db" with its conversation table in
// the earlier layout (16-byte ids, dates in seconds since 2001).
struct LegacyConversationRow {
  // A row without an id binds a default-constructed Value to ZID.
  std::optional<platform::foundation::UUID> id;
  std::string title;
  // Not the epoch of at1970: a value of 0 here is the same instant as at1970(978307200).
  double createdAt = 0;  // seconds since 2001
  double updatedAt = 0;
  std::optional<std::string> projectId{};
  std::optional<std::string> providerId{};
  std::optional<std::string> model{};
  std::optional<std::string> chatMode{};
  std::optional<std::string> verbosity{};
  std::optional<std::string> languagePreference{};
  std::string preview = "preview";
};

inline std::filesystem::path writeLegacyDatabase(const std::filesystem::path& root,
                                                 const std::vector<LegacyConversationRow>& rows) {
  namespace persistence = platform::persistence;
  // SQLite creates a missing file but not its missing parent directories.
  std::filesystem::create_directories(root / "Core");
  const auto file = root / "Core" / "Kivo.db";
  auto connection = persistence::Connection::open(
      file, {persistence::OpenMode::readWriteCreate, std::chrono::milliseconds(1000), false});
  connection.execute(
      "CREATE TABLE ZCONVERSATION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID BLOB UNIQUE,"
      " ZPROJECTID VARCHAR, ZTITLE VARCHAR, ZPREVIEW VARCHAR, ZCREATEDAT TIMESTAMP, ZUPDATEDAT TIMESTAMP,"
      " ZPROVIDERID VARCHAR, ZMODEL VARCHAR, ZCHATMODE VARCHAR, ZVERBOSITY VARCHAR, ZLANGUAGEPREFERENCE VARCHAR)");
  auto insert = connection.prepare(
      "INSERT INTO ZCONVERSATION (Z_ENT, Z_OPT, ZID, ZPROJECTID, ZTITLE, ZPREVIEW, ZCREATEDAT, ZUPDATEDAT, ZPROVIDERID,"
      " ZMODEL, ZCHATMODE, ZVERBOSITY, ZLANGUAGEPREFERENCE) VALUES (1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& row : rows) {
    persistence::Value id;
    if (row.id) id = persistence::Blob(row.id->bytes().begin(), row.id->bytes().end());
    // The order follows the column list of the INSERT, not the struct: preview goes before the
    // dates although it is declared last. Z_ENT and Z_OPT are fixed in the statement, which leaves
    // eleven values to bind.
    insert.bindAll({id, row.projectId, row.title, row.preview, row.createdAt, row.updatedAt, row.providerId, row.model,
                    row.chatMode, row.verbosity, row.languagePreference});
    insert.run();
    // A SQLite statement that has run must be reset before new values can be bound for the next
    // row.
    insert.reset();
  }
  return file;
}

}  // namespace kivo::test
