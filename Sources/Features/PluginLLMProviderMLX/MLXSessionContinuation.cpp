#include "PluginLLMProviderMLX/MLXSessionContinuation.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace fs = std::filesystem;
using kit_llm::LLMMessage;

namespace {

std::vector<std::string> callSignatures(const std::optional<std::vector<kit_llm::LLMToolCall>>& calls) {
  std::vector<std::string> signatures;
  if (!calls) return signatures;
  for (const auto& call : *calls) signatures.push_back(call.name + "\x1f" + call.arguments);
  return signatures;
}

}  // namespace

std::optional<std::size_t> MLXSessionContinuation::resumeIndex(const std::vector<LLMMessage>& messages,
                                                               const Identity& requestIdentity) const {
  if (identity != requestIdentity) return std::nullopt;
  const std::size_t consumed = consumedMessages.size();
  if (messages.size() < consumed) return std::nullopt;
  if (!std::equal(consumedMessages.begin(), consumedMessages.end(), messages.begin())) return std::nullopt;
  if (!lastAssistant) return consumed < messages.size() ? std::optional<std::size_t>(consumed) : std::nullopt;
  if (consumed >= messages.size()) return std::nullopt;
  const LLMMessage& reply = messages[consumed];
  if (reply.role != kit_llm::MessageRole::assistant || reply.content != lastAssistant->content ||
      callSignatures(reply.toolCalls) != callSignatures(lastAssistant->toolCalls))
    return std::nullopt;
  if (consumed + 1 < messages.size()) return consumed + 1;
  return std::nullopt;
}

std::shared_ptr<MLXSessionImageStore> MLXSessionImageStore::create() {
  const fs::path directory =
      platform::paths::temporaryDirectory() / ("kivo-mlx-session-" + platform::foundation::UUID::random().uuidString());
  if (::mkdir(directory.c_str(), 0700) != 0)
    throw fs::filesystem_error("cannot create", directory, std::error_code(errno, std::generic_category()));
  return std::shared_ptr<MLXSessionImageStore>(new MLXSessionImageStore(directory));
}

std::map<std::size_t, std::vector<fs::path>> MLXSessionImageStore::imageFiles(const std::vector<LLMMessage>& messages,
                                                                              std::size_t offset) {
  std::map<std::size_t, std::vector<fs::path>> files;
  for (std::size_t position = 0; position < messages.size(); ++position) {
    const LLMMessage& message = messages[position];
    if (message.role != kit_llm::MessageRole::user) continue;
    for (std::size_t k = 0; k < message.images.size(); ++k) {
      const std::string mime = platform::unicode::lowercasedASCII(message.images[k].mimeType);
      const std::string name = std::to_string(offset + position) + "-" + std::to_string(k) +
                               (mime.find("png") != std::string::npos ? ".png" : ".jpg");
      const fs::path file = directory_ / name;
      if (!writtenNames_.contains(name)) {
        const auto& data = message.images[k].data;
        platform::paths::writeFileAtomically(file, std::span<const std::byte>(data.data(), data.size()),
                                             platform::paths::defaultFileMode, platform::paths::ExistingTarget::replace);
        writtenNames_.insert(name);
      }
      files[position].push_back(file);
    }
  }
  return files;
}

void MLXSessionImageStore::discard() {
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

kit_local_lm::JSONValue MLXSendableJSON::sanitize(const platform::json::Json& value) {
  using kit_local_lm::JSONValue;
  if (value.is_null()) return JSONValue();
  if (value.is_string()) return JSONValue(value.get<std::string>());
  if (value.is_boolean()) return JSONValue(value.get<bool>());
  if (value.is_number_float()) return JSONValue(value.get<double>());
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return JSONValue(value.get<double>());
  if (value.is_number_integer()) return JSONValue(value.get<std::int64_t>());
  if (value.is_array()) {
    JSONValue::Array items;
    for (const auto& item : value) items.push_back(sanitize(item));
    return JSONValue(std::move(items));
  }
  if (value.is_object()) return JSONValue(sanitizeParameters(value));
  return JSONValue(value.dump());
}

kit_local_lm::JSONObject MLXSendableJSON::sanitizeParameters(const platform::json::Json& parameters) {
  kit_local_lm::JSONObject object;
  if (!parameters.is_object()) return object;
  for (const auto& [key, member] : parameters.items()) object.set(key, sanitize(member));
  return object;
}

}  // namespace kivo::plugin_llm_provider_mlx
