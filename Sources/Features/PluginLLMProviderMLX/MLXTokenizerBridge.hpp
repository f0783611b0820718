#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLM/Tokenizing.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::plugin_llm_provider_mlx {

// The tokenizer loader of every container load: the tokenizer of the model folder it is given.
// The tokenizer library's error passes up unchanged (the load then fails).
class MLXTokenizerLoader final : public kit_local_lm::TokenizerLoading {
 public:
  platform::async::Task<std::shared_ptr<const kit_local_lm::Tokenizing>> load(
      std::filesystem::path directory) const override;
};

// A tokenizer of the tokenizer library seen through the runtime's tokenizer interface. Every
// operation is forwarded unchanged, except that any failure to apply the chat template becomes the
// runtime's missing-chat-template error.
class MLXTokenizerAdapter final : public kit_local_lm::Tokenizing {
 public:
  explicit MLXTokenizerAdapter(std::shared_ptr<const kit_local_lm::Tokenizing> inner) : inner_(std::move(inner)) {}

  std::vector<kit_local_lm::TokenID> encode(std::string_view text, bool addSpecialTokens) const override {
    return inner_->encode(text, addSpecialTokens);
  }
  std::string decode(std::span<const kit_local_lm::TokenID> ids, bool skipSpecialTokens) const override {
    return inner_->decode(ids, skipSpecialTokens);
  }
  std::optional<kit_local_lm::TokenID> tokenToId(std::string_view token) const override {
    return inner_->tokenToId(token);
  }
  std::optional<std::string> idToToken(kit_local_lm::TokenID id) const override { return inner_->idToToken(id); }
  std::optional<std::string> bosToken() const override { return inner_->bosToken(); }
  std::optional<std::string> eosToken() const override { return inner_->eosToken(); }
  std::optional<std::string> unknownToken() const override { return inner_->unknownToken(); }
  std::vector<kit_local_lm::TokenID> applyChatTemplate(
      const std::vector<kit_local_lm::JSONObject>& messages,
      const std::optional<std::vector<kit_local_lm::JSONObject>>& tools,
      const std::optional<kit_local_lm::JSONObject>& additionalContext) const override;

  const std::shared_ptr<const kit_local_lm::Tokenizing>& inner() const noexcept { return inner_; }

 private:
  std::shared_ptr<const kit_local_lm::Tokenizing> inner_;
};

}  // namespace kivo::plugin_llm_provider_mlx
