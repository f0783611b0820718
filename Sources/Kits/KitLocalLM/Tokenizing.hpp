#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLM/JSONValue.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_local_lm {

using TokenID = std::int32_t;

// The runtime's tokenizer error. `missingChatTemplate`: the tokenizer cannot render a chat
// (it has no template, or its template failed).
class TokenizerFailure : public std::runtime_error {
 public:
  enum class Kind { missingChatTemplate };

  explicit TokenizerFailure(Kind kind);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The tokenizer interface the runtime talks to. Implementations are immutable once made and are
// called from the generating thread (several sessions may call one at once).
class Tokenizing {
 public:
  virtual ~Tokenizing() = default;

  // 1. The token ids of `text`; with `addSpecialTokens` the tokenizer's post-processor adds its
  //    special tokens (a leading bos, say).
  virtual std::vector<TokenID> encode(std::string_view text, bool addSpecialTokens) const = 0;
  // 2. The text of `ids`; with `skipSpecialTokens` special tokens are left out.
  virtual std::string decode(std::span<const TokenID> ids, bool skipSpecialTokens) const = 0;
  // 3. and 4. One token's id and text.
  virtual std::optional<TokenID> tokenToId(std::string_view token) const = 0;
  virtual std::optional<std::string> idToToken(TokenID id) const = 0;
  // 5. to 7. The beginning-of-sequence, end-of-sequence and unknown tokens, as text.
  virtual std::optional<std::string> bosToken() const = 0;
  virtual std::optional<std::string> eosToken() const = 0;
  virtual std::optional<std::string> unknownToken() const = 0;
  // 8. The chat prompt for `messages` (dicts with "role", "content" and the tool keys), rendered
  //    with the model's chat template for the generation of the next assistant reply
  //    (add_generation_prompt), offering `tools` (dicts {"type": "function", "function": {…}};
  //    none: no tools) and with the entries of `additionalContext` as further template variables,
  //    then encoded without added special tokens (the template writes its own). Throws
  //    TokenizerFailure (missingChatTemplate) when it cannot.
  virtual std::vector<TokenID> applyChatTemplate(const std::vector<JSONObject>& messages,
                                                 const std::optional<std::vector<JSONObject>>& tools,
                                                 const std::optional<JSONObject>& additionalContext) const = 0;
};

// Loads the tokenizer of a model folder; the container load awaits it before it reads the weights.
// Its error passes up unchanged and fails the load.
class TokenizerLoading {
 public:
  virtual ~TokenizerLoading() = default;
  virtual platform::async::Task<std::shared_ptr<const Tokenizing>> load(std::filesystem::path directory) const = 0;
};

}  // namespace kivo::kit_local_lm
