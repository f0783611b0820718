/*
 * Loads a tokenizer and turns text into token ids and back. Loading reads the files whole and
 * hands them to readTokenizerState; the State it returns is only read from then on. encode cuts at
 * added tokens twice, first in the raw text and then in each normalized section, and sends what is
 * left through the pre-tokenizer and the model; the post-processor sees the id list last. decode
 * collects the tokens' texts, lets the decoder edit that list and joins it.
 */
#include "KitLocalLMTokenizer/Tokenizer.hpp"

#include <fstream>

#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "KitLocalLMTokenizer/TokenizerState.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path, bool required) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (error) {
    // Only a missing optional file gives nullopt; one that exists but cannot be sized fails like a
    // required one.
    if (!required && !std::filesystem::exists(path)) return std::nullopt;
    throw TokenizerError("cannot read " + path.filename().string() + ": " + error.message());
  }
  if (size > Tokenizer::maxFileBytes) throw TokenizerError(path.filename().string() + " is larger than 256 MiB");
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw TokenizerError("cannot open " + path.filename().string());
  std::string text(static_cast<std::size_t>(size), '\0');
  stream.read(text.data(), static_cast<std::streamsize>(size));
  // Catches a file that became shorter after its size was taken, which would otherwise leave zero
  // bytes at the end of the text.
  if (static_cast<std::uintmax_t>(stream.gcount()) != size) {
    throw TokenizerError("cannot read " + path.filename().string());
  }
  return text;
}

// White space next to an added token that asks for it goes.
void stripAroundAddedTokens(std::vector<TextSection>& sections, const std::vector<AddedToken>& tokens) {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // addedToken is an index into tokens, negative for plain text. Only neighbouring plain text is
    // shortened: "a ", token, " b" with both flags set becomes "a", token, "b". A text may end up
    // empty, but its section stays, so positions in the list hold.
    if (sections[i].addedToken < 0) continue;
    const AddedToken& token = tokens[static_cast<std::size_t>(sections[i].addedToken)];
    if (token.lstrip && i > 0 && sections[i - 1].addedToken < 0) {
      auto& before = sections[i - 1].text;
      before = before.substr(0, trailingWhitespaceStart(before));
    }
    if (token.rstrip && i + 1 < sections.size() && sections[i + 1].addedToken < 0) {
      auto& after = sections[i + 1].text;
      after = after.substr(leadingWhitespaceEnd(after));
    }
  }
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t position = 0;
  while ((position = text.find(from, position)) != std::string::npos) {
    text.replace(position, from.size(), to);
    // Goes past the inserted text, so one sweep does not match its own output: "a  ." with two
    // spaces keeps one of them. An empty from would make the search endless.
    position += to.size();
  }
}

void cleanUpTokenizationSpaces(std::string& text) {
  static constexpr std::pair<std::string_view, std::string_view> rules[] = {
      {" .", "."},     {" ?", "?"},   {" !", "!"},   {" ,", ","},     {" ' ", "'"},
      {" n't", "n't"}, {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"}};
  // Each rule sweeps the whole text before the next: "do n't ." becomes "do n't." by the first and
  // later "don't."
  for (const auto& [from, to] : rules) replaceAll(text, from, to);
}

}  // namespace

Tokenizer::Tokenizer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
Tokenizer::~Tokenizer() = default;

std::shared_ptr<const Tokenizer> Tokenizer::loadFromDirectory(const std::filesystem::path& directory) {
  auto tokenizerJSON = readFile(directory / "tokenizer.json", true);
  auto configJSON = readFile(directory / "tokenizer_config.json", false);
  std::optional<std::string_view> config;
  if (configJSON) config = *configJSON;
  return fromJSON(*tokenizerJSON, config);
}

std::shared_ptr<const Tokenizer> Tokenizer::fromJSON(std::string_view tokenizerJSON,
                                                     std::optional<std::string_view> configJSON) {
  return std::shared_ptr<const Tokenizer>(new Tokenizer(readTokenizerState(tokenizerJSON, configJSON)));
}

std::vector<TokenID> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const {
  const State& state = *state_;
  std::string repaired;
  if (!platform::unicode::isValidUTF8(text)) {
    // repaired owns the bytes that text views from here on, so it has to live as long as the
    // sections are used.
    repaired = platform::unicode::repairUTF8(text);
    text = repaired;
  }
  std::vector<TokenID> ids;
  ids.reserve(text.size() / 3 + 4);
  std::vector<PreToken> pieces;
  auto sections = state.rawSplitter.split(text);
  stripAroundAddedTokens(sections, state.addedTokens);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& section = sections[i];
    if (section.addedToken >= 0) {
      ids.push_back(state.addedTokens[static_cast<std::size_t>(section.addedToken)].id);
      continue;
    }
    if (section.text.empty()) continue;
    std::string normalized(section.text);
    if (state.normalizer) normalized = state.normalizer->normalize(std::move(normalized));
    if (normalized.empty()) continue;
    auto parts = state.normalizedSplitter.split(normalized);
    stripAroundAddedTokens(parts, state.addedTokens);
    for (std::size_t j = 0; j < parts.size(); ++j) {
      const auto& part = parts[j];
      if (part.addedToken >= 0) {
        ids.push_back(state.addedTokens[static_cast<std::size_t>(part.addedToken)].id);
        continue;
      }
      if (part.text.empty()) continue;
      pieces.clear();
      // The flag is true only for the first part of the first section; later parts, such as plain
      // text after an added token, get false.
      pieces.push_back({std::string(part.text), i == 0 && j == 0});
      if (state.preTokenizer) state.preTokenizer->split(pieces);
      state.model->tokenize(pieces, ids);
    }
  }
  if (state.postProcessor) state.postProcessor->process(ids, addSpecialTokens);
  return ids;
}

std::string Tokenizer::decode(std::span<const TokenID> ids, bool skipSpecialTokens) const {
  const State& state = *state_;
  std::vector<std::string> pieces;
  pieces.reserve(ids.size());
  for (TokenID id : ids) {
    if (skipSpecialTokens && state.specialIDs.contains(id)) continue;
    if (auto text = state.vocabulary.text(id)) pieces.emplace_back(*text);
  }
  std::string text;
  if (state.decoder) {
    state.decoder->decode(pieces);
    for (const auto& piece : pieces) text += piece;
  } else {
    // Without a decoder the texts are joined by single spaces: three pieces get two.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) text += ' ';
      text += pieces[i];
    }
  }
  if (state.cleanUpTokenizationSpaces) cleanUpTokenizationSpaces(text);
  return text;
}

std::optional<TokenID> Tokenizer::tokenToId(std::string_view token) const { return state_->vocabulary.find(token); }

std::optional<std::string> Tokenizer::idToToken(TokenID id) const {
  auto text = state_->vocabulary.text(id);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The token and template accessors return references into the state, valid only while the
// tokenizer lives.
const std::optional<std::string>& Tokenizer::bosToken() const { return state_->bosToken; }
const std::optional<std::string>& Tokenizer::eosToken() const { return state_->eosToken; }
const std::optional<std::string>& Tokenizer::unkToken() const { return state_->unkToken; }
std::size_t Tokenizer::vocabularySize() const { return state_->vocabulary.size(); }
const std::optional<std::string>& Tokenizer::chatTemplate() const { return state_->chatTemplate; }
const std::map<std::string, std::string>& Tokenizer::chatTemplates() const { return state_->chatTemplates; }

}  // namespace kivo::kit_local_lm_tokenizer
