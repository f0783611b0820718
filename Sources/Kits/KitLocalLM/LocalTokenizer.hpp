#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLM/Tokenizing.hpp"

namespace kivo::kit_local_lm {

// The tokenizer of a model folder, over the runtime's tokenizer library: "tokenizer.json" and
// "tokenizer_config.json" for the tokens, and the config's chat template (a sibling
// "chat_template.jinja" when the config has none) run in the sandboxed template engine, with the
// config's bos, eos and unknown tokens as `bos_token`, `eos_token` and `unk_token`.
class LocalTokenizer final : public Tokenizing {
 public:
  // Blocking: reads and parses the files. Throws the tokenizer library's error (a missing or
  // unreadable file, a form it does not build) or the template engine's error for a template that
  // does not parse.
  static std::shared_ptr<const LocalTokenizer> loadFromDirectory(const std::filesystem::path& directory);

  ~LocalTokenizer() override;

  std::vector<TokenID> encode(std::string_view text, bool addSpecialTokens) const override;
  std::string decode(std::span<const TokenID> ids, bool skipSpecialTokens) const override;
  std::optional<TokenID> tokenToId(std::string_view token) const override;
  std::optional<std::string> idToToken(TokenID id) const override;
  std::optional<std::string> bosToken() const override;
  std::optional<std::string> eosToken() const override;
  std::optional<std::string> unknownToken() const override;
  // Throws TokenizerFailure (missingChatTemplate) when the model has no chat template, and the
  // template engine's own error when rendering fails (a template's raise_exception, a limit).
  std::vector<TokenID> applyChatTemplate(const std::vector<JSONObject>& messages,
                                         const std::optional<std::vector<JSONObject>>& tools,
                                         const std::optional<JSONObject>& additionalContext) const override;

  // The rendered prompt text that applyChatTemplate encodes.
  std::string renderChatTemplate(const std::vector<JSONObject>& messages,
                                 const std::optional<std::vector<JSONObject>>& tools,
                                 const std::optional<JSONObject>& additionalContext) const;
  // The template's source, none when the model has none.
  const std::optional<std::string>& chatTemplateSource() const;

  struct State;
  explicit LocalTokenizer(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// Loads LocalTokenizer on the worker pool.
class LocalTokenizerLoader final : public TokenizerLoading {
 public:
  platform::async::Task<std::shared_ptr<const Tokenizing>> load(std::filesystem::path directory) const override;
};

}  // namespace kivo::kit_local_lm
