#pragma once

// What a loaded tokenizer is made of; shared by the reader that builds it and the tokenizer that
// runs it. Not for use outside this module.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "KitLocalLMTokenizer/AddedTokens.hpp"
#include "KitLocalLMTokenizer/BPEModel.hpp"
#include "KitLocalLMTokenizer/Decoders.hpp"
#include "KitLocalLMTokenizer/Normalizers.hpp"
#include "KitLocalLMTokenizer/PostProcessors.hpp"
#include "KitLocalLMTokenizer/PreTokenizers.hpp"
#include "KitLocalLMTokenizer/Tokenizer.hpp"
#include "KitLocalLMTokenizer/Vocabulary.hpp"

namespace kivo::kit_local_lm_tokenizer {

struct Tokenizer::State {
  Vocabulary vocabulary;
  std::unique_ptr<BPEModel> model;  // refers to `vocabulary`: the state never moves once built
  std::unique_ptr<Normalizer> normalizer;
  std::unique_ptr<PreTokenizer> preTokenizer;
  std::unique_ptr<PostProcessor> postProcessor;
  std::unique_ptr<Decoder> decoder;
  std::vector<AddedToken> addedTokens;
  AddedTokenSplitter rawSplitter;         // added tokens looked for in the text as given
  AddedTokenSplitter normalizedSplitter;  // added tokens looked for in the normalised text
  std::unordered_set<TokenID> specialIDs;
  std::optional<std::string> bosToken;
  std::optional<std::string> eosToken;
  std::optional<std::string> unkToken;
  bool cleanUpTokenizationSpaces = false;
  std::optional<std::string> chatTemplate;
  std::map<std::string, std::string> chatTemplates;
};

// Builds the state from the two files' texts (the config may be absent).
std::unique_ptr<Tokenizer::State> readTokenizerState(std::string_view tokenizerJSON,
                                                     std::optional<std::string_view> configJSON);

}  // namespace kivo::kit_local_lm_tokenizer
