#include "PluginLLMProviderMLX/MLXTokenizerBridge.hpp"

#include <utility>

#include "KitLocalLM/LocalTokenizer.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace kivo::plugin_llm_provider_mlx {

platform::async::Task<std::shared_ptr<const kit_local_lm::Tokenizing>> MLXTokenizerLoader::load(
    std::filesystem::path directory) const {
  auto read = [directory = std::move(directory)] { return kit_local_lm::LocalTokenizer::loadFromDirectory(directory); };
  auto tokenizer = co_await platform::async::runBlocking(std::move(read), platform::async::WorkPriority::userInitiated);
  co_return std::make_shared<const MLXTokenizerAdapter>(std::move(tokenizer));
}

std::vector<kit_local_lm::TokenID> MLXTokenizerAdapter::applyChatTemplate(
    const std::vector<kit_local_lm::JSONObject>& messages,
    const std::optional<std::vector<kit_local_lm::JSONObject>>& tools,
    const std::optional<kit_local_lm::JSONObject>& additionalContext) const {
  try {
    return inner_->applyChatTemplate(messages, tools, additionalContext);
  } catch (...) {
    throw kit_local_lm::TokenizerFailure(kit_local_lm::TokenizerFailure::Kind::missingChatTemplate);
  }
}

}  // namespace kivo::plugin_llm_provider_mlx
