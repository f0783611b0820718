#pragma once

// A model's tokenizer, read from its "tokenizer.json" (a BPE model, byte-level or metaspace with
// byte fallback, with its normaliser, pre-tokeniser, post-processor, decoder and added tokens) and,
// when present, "tokenizer_config.json" (the bos, eos and unknown tokens, further added tokens, the
// clean-up flag and the chat template, which is only handed out as text).
//
// Encoding: the text is repaired to valid UTF-8 first (each maximal ill-formed subsequence becomes
// U+FFFD); added tokens are cut out (longest match, honouring lstrip, rstrip and normalized); each
// remaining section is normalised, pre-tokenised and run through the model; the post-processor adds
// the special tokens when asked. Decoding maps ids back to texts (ids without a text are left out),
// drops special tokens when asked, runs the decoder, and applies the clean-up of spaces before
// punctuation (" ," to ",", " 's" to "'s" ...) only when the config asks for it: without the key the
// decoded text keeps every space.
//
// Files are untrusted: sizes, counts, ids, nesting, the length of added tokens (512 bytes) and of
// texts a step inserts (64 bytes) are capped, patterns run under match limits, and anything this
// library does not build (another model kind, an unknown step type) is refused with
// `TokenizerError` at load rather than tokenised wrongly. A loaded tokenizer is immutable and may be used from several
// threads.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLMTokenizer/Vocabulary.hpp"

namespace kivo::kit_local_lm_tokenizer {

class Tokenizer {
 public:
  static constexpr std::size_t maxFileBytes = 256u * 1024 * 1024;

  // Reads "tokenizer.json" and, when present, "tokenizer_config.json" from `directory`.
  static std::shared_ptr<const Tokenizer> loadFromDirectory(const std::filesystem::path& directory);
  static std::shared_ptr<const Tokenizer> fromJSON(std::string_view tokenizerJSON,
                                                   std::optional<std::string_view> configJSON = std::nullopt);

  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  std::vector<TokenID> encode(std::string_view text, bool addSpecialTokens = true) const;
  std::string decode(std::span<const TokenID> ids, bool skipSpecialTokens = false) const;

  std::optional<TokenID> tokenToId(std::string_view token) const;
  std::optional<std::string> idToToken(TokenID id) const;

  const std::optional<std::string>& bosToken() const;
  const std::optional<std::string>& eosToken() const;
  const std::optional<std::string>& unkToken() const;

  // One past the highest token id, added tokens included.
  std::size_t vocabularySize() const;

  // The config's chat template: its only one, or the one named "default" of a named list.
  const std::optional<std::string>& chatTemplate() const;
  // Every template of the config by name (a single template is named "default").
  const std::map<std::string, std::string>& chatTemplates() const;

  struct State;

 private:
  explicit Tokenizer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kivo::kit_local_lm_tokenizer
