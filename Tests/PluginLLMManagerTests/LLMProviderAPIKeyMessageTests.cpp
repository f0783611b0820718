#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PluginLLMManager/LLMProviderAPIKeyMessage.hpp"

namespace {

using kivo::plugin_llm_manager::LLMProviderAPIKeyMessage;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;

TEST(LLMProviderAPIKeyMessageTest, RecognisesMissingAndUnreadableKeys) {
  const std::string missing = "llm-provider-api-key-missing";
  const std::string accessFailed = "llm-provider-api-key-access-failed";
  const struct {
    const char* name;
    MessageRole role;
    bool isError;
    std::optional<std::string> renderKind, detail;
    std::string content;
    bool isMissing, isAccessFailed;
  } cases[] = {
      {"not an error", MessageRole::assistant, false, missing, "Missing API key for: X", "missingAPIKey(\"X\")", false,
       false},
      {"the missing kind", MessageRole::error, false, missing, std::nullopt, "", true, false},
      {"a provider's own missing kind", MessageRole::error, false, "acme-api-key-missing", std::nullopt, "", true,
       false},
      {"marked failed, by detail", MessageRole::tool, true, std::nullopt, "Missing API key for: X", "", true, false},
      {"detail in another case", MessageRole::error, false, std::nullopt, "missing API key for: X", "", false, false},
      {"by description", MessageRole::error, false, std::nullopt, std::nullopt, "missingAPIKey(\"X\")", true, false},
      {"description in a user message", MessageRole::user, false, std::nullopt, std::nullopt, "missingAPIKey(\"X\")",
       false, false},
      {"unreadable", MessageRole::error, false, accessFailed, "Keychain locked", "failed", false, true},
      {"unreadable with the missing detail", MessageRole::error, false, accessFailed, "Missing API key for: X", "",
       true, true},
      {"empty kind", MessageRole::error, false, "", "", "", false, false},
  };
  for (const auto& c : cases) {
    Message message;
    message.role = c.role;
    message.isError = c.isError;
    message.renderKind = c.renderKind;
    message.rawErrorDetail = c.detail;
    message.content = c.content;
    EXPECT_EQ(LLMProviderAPIKeyMessage::isMissingAPIKey(message), c.isMissing) << c.name;
    EXPECT_EQ(LLMProviderAPIKeyMessage::isAPIKeyAccessFailed(message), c.isAccessFailed) << c.name;
  }
  EXPECT_EQ(LLMProviderAPIKeyMessage::missingDescriptionPrefix.size(), 15u);
}

}  // namespace
