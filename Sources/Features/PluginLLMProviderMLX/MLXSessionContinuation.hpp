#pragma once
// What the persistent chat session has consumed, where the images of its messages lie, and tool
// schemas as the runtime's JSON values.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLocalLM/JSONValue.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::plugin_llm_provider_mlx {

struct MLXSessionContinuation {
  // What a chat session is bound to.
  struct Identity {
    platform::foundation::UUID conversationID;
    std::optional<std::string> providerID;
    std::string modelID;
    std::string toolsSignature;  // "" without tools

    friend bool operator==(const Identity&, const Identity&) = default;
  };

  Identity identity;
  std::vector<kit_llm::LLMMessage> consumedMessages;  // the whole message list of the last turn
  std::optional<kit_llm::LLMMessage> lastAssistant;   // that turn's reply: content and tool calls

  // The first message the session has not seen, when the request repeats everything it saw, then
  // its last reply (tool-call ids aside), then at least one new message; none otherwise.
  std::optional<std::size_t> resumeIndex(const std::vector<kit_llm::LLMMessage>& messages,
                                         const Identity& requestIdentity) const;

  friend bool operator==(const MLXSessionContinuation&, const MLXSessionContinuation&) = default;
};

// The images of user messages as files, since the runtime takes images by location: one private
// directory per session ("kivo-mlx-session-<UUID>" in the user's temporary directory, mode 0700),
// files of mode 0600 named "<absolute message index>-<k>.png|jpg", each written once.
class MLXSessionImageStore {
 public:
  // Throws the file system's error.
  static std::shared_ptr<MLXSessionImageStore> create();

  const std::filesystem::path& directory() const noexcept { return directory_; }

  // Position in `messages` → its image files; `offset` makes the names absolute indexes of the
  // conversation. Throws the file system's error (files already written stay).
  std::map<std::size_t, std::vector<std::filesystem::path>> imageFiles(const std::vector<kit_llm::LLMMessage>& messages,
                                                                       std::size_t offset);
  // Removes the directory with everything in it; never fails.
  void discard();

 private:
  explicit MLXSessionImageStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  std::filesystem::path directory_;
  std::set<std::string> writtenNames_;
};

// Tool schemas and their parameters as the runtime's JSON values.
struct MLXSendableJSON {
  MLXSendableJSON() = delete;

  static kit_local_lm::JSONValue sanitize(const platform::json::Json& value);
  static kit_local_lm::JSONObject sanitizeParameters(const platform::json::Json& parameters);
};

}  // namespace kivo::plugin_llm_provider_mlx
