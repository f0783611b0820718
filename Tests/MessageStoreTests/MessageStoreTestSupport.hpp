#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "PluginMessageManager/MessageStore.hpp"
#include "ProviderMessage/Message.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::test {

// A UUID whose text ends in the given number ("00000000-0000-0000-0000-000000000007").
inline platform::foundation::UUID messageUUID(int number) {
  auto text = std::to_string(number);
  text = std::string(12 - text.size(), '0') + text;
  return *platform::foundation::UUID::parse("00000000-0000-0000-0000-" + text);
}

inline provider_message::Message makeMessage(const platform::foundation::UUID& id,
                                             const platform::foundation::UUID& conversation, double createdAt1970,
                                             provider_message::MessageRole role = provider_message::MessageRole::user,
                                             std::string content = "text") {
  provider_message::Message message;
  message.id = id;
  message.conversationID = conversation;
  message.role = role;
  message.content = std::move(content);
  message.createdAt = platform::foundation::Date::fromTimeIntervalSince1970(createdAt1970);
  return message;
}

// A store in a fresh directory.
struct StoreFixture {
  std::filesystem::path directory = makeTempDirectory("messages") / "store";
  std::unique_ptr<plugin_message_manager::MessageStore> store =
      std::make_unique<plugin_message_manager::MessageStore>(directory);

  // Runs fixed SQL on a connection of its own (to plant rows the model would never write).
  void execute(std::string_view sql) {
    auto connection = store->container()->openConnection(platform::persistence::OpenMode::readWrite);
    connection.execute(sql);
  }
};

// The conversations most tests put their messages in.
inline const platform::foundation::UUID conversation = messageUUID(900);
inline const platform::foundation::UUID otherConversation = messageUUID(901);

inline std::vector<platform::foundation::UUID> idsOf(const std::vector<provider_message::Message>& messages) {
  std::vector<platform::foundation::UUID> ids;
  for (const auto& message : messages) ids.push_back(message.id);
  return ids;
}

}  // namespace kivo::test
