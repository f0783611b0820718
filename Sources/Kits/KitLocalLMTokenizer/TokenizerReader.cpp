// Reads "tokenizer.json" and "tokenizer_config.json" into a tokenizer's parts. Every count is capped
// before anything is sized by it, nesting of step lists is capped, and an unknown kind of model or
// step is refused.

#include <simdjson.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "KitLocalLMTokenizer/TokenizerState.hpp"

namespace kivo::kit_local_lm_tokenizer {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Each cap is inclusive. The first three must stay below 16,777,215, the value at which simdjson's
// size() for arrays and objects stops counting; a longer list then still reports a number above
// the cap and is refused.
constexpr std::size_t maxVocabularyEntries = 4'000'000;
constexpr std::size_t maxMerges = 10'000'000;
constexpr std::size_t maxAddedTokens = 1'000'000;
constexpr std::size_t maxSteps = 256;
// Added tokens are looked for at every position of a text, so their length bounds that work.
constexpr std::size_t maxAddedTokenBytes = 512;
constexpr std::size_t maxInsertedTextBytes = 64;
// The outermost step has depth 0, so a step inside eight Sequences (depth 8) is accepted and one
// inside nine is refused.
constexpr int maxNesting = 8;

[[noreturn]] void fail(const std::string& message) { throw TokenizerError(message); }

// A key set to null counts as missing, so callers need one test for both and then apply their
// default.
std::optional<element> field(const object& container, std::string_view key) {
  element value;
  if (container.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  if (value.type() == element_type::NULL_VALUE) return std::nullopt;
  return value;
}

object asObject(const element& value, std::string_view what) {
  object result;
  if (value.get_object().get(result) != simdjson::SUCCESS) fail(std::string(what) + " is not an object");
  return result;
}

array asArray(const element& value, std::string_view what) {
  array result;
  if (value.get_array().get(result) != simdjson::SUCCESS) fail(std::string(what) + " is not a list");
  return result;
}

// The view points into the parser's string buffer, so it is good only while the parser lives and
// parses nothing else. What outlasts loading has to be copied.
std::string_view asString(const element& value, std::string_view what) {
  std::string_view result;
  if (value.get_string().get(result) != simdjson::SUCCESS) fail(std::string(what) + " is not a string");
  return result;
}

// Only a missing or null value gives nullopt; one of the wrong type fails, so a mistyped setting
// does not quietly become the default.
std::optional<std::string_view> stringField(const object& container, std::string_view key, std::string_view what) {
  auto value = field(container, key);
  if (!value) return std::nullopt;
  return asString(*value, what);
}

bool boolField(const object& container, std::string_view key, bool fallback) {
  auto value = field(container, key);
  if (!value) return fallback;
  bool result = false;
  if (value->get_bool().get(result) != simdjson::SUCCESS) fail(std::string(key) + " is not true or false");
  return result;
}

// simdjson keeps 3.0 as a double and does not convert it here, so it is refused, as is a number
// above the signed 64-bit range.
std::int64_t integer(const element& value, std::string_view what) {
  std::int64_t result = 0;
  if (value.get_int64().get(result) != simdjson::SUCCESS) fail(std::string(what) + " is not an integer");
  return result;
}

// The range is checked on the 64-bit value before the cast, where a negative or huge id could
// otherwise turn into another, valid-looking one. maxTokenID itself is already out of range.
TokenID tokenID(const element& value, std::string_view what) {
  std::int64_t id = integer(value, what);
  if (id < 0 || id >= Vocabulary::maxTokenID) fail(std::string(what) + " " + std::to_string(id) + " out of range");
  return static_cast<TokenID>(id);
}

// Returns the count it was given, so a call can stand as the argument of reserve and nothing is
// sized before the check.
std::size_t checkedCount(std::size_t count, std::size_t cap, std::string_view what) {
  if (count > cap) fail(std::string(what) + ": more than " + std::to_string(cap));
  return count;
}

std::string_view stepType(const object& step, std::string_view what) {
  auto type = stringField(step, "type", what);
  if (!type) fail(std::string(what) + " has no type");
  return *type;
}

// {"String": "a+"} matches the two characters a+, while {"Regex": "a+"} matches a run of a. If
// both keys are present, String wins.
Regex pattern(const object& step, std::string_view what) {
  auto value = field(step, "pattern");
  if (!value) fail(std::string(what) + " has no pattern");
  object choice = asObject(*value, "pattern");
  if (auto text = stringField(choice, "String", "pattern")) return Regex::literal(*text);
  if (auto source = stringField(choice, "Regex", "pattern")) return Regex::pattern(*source);
  fail(std::string(what) + " pattern is neither String nor Regex");
}

// A missing list counts as empty, so a Sequence without one becomes a sequence of no steps. The
// elements are handles into the parsed document, not copies of it.
std::vector<element> steps(const object& step, std::string_view key, std::string_view what) {
  auto value = field(step, key);
  if (!value) return {};
  array list = asArray(*value, what);
  checkedCount(list.size(), maxSteps, what);
  return std::vector<element>(list.begin(), list.end());
}

void checkNesting(int depth, std::string_view what) {
  if (depth > maxNesting) fail(std::string(what) + " nested too deeply");
}

// prepend_scheme, when present, decides alone and add_prefix_space is not looked at. With neither
// key the answer is always, as add_prefix_space defaults to true; with add_prefix_space false it
// is never.
PrependScheme prependScheme(const object& step) {
  if (auto scheme = stringField(step, "prepend_scheme", "prepend_scheme")) {
    if (*scheme == "always") return PrependScheme::always;
    if (*scheme == "first") return PrependScheme::first;
    if (*scheme == "never") return PrependScheme::never;
    fail("unknown prepend_scheme \"" + std::string(*scheme) + "\"");
  }
  return boolField(step, "add_prefix_space", true) ? PrependScheme::always : PrependScheme::never;
}

// A text a step writes into the text for each match or piece: its length bounds how much larger the
// output can grow than the input.
std::string insertedText(const object& step, std::string_view key, std::string_view fallback) {
  auto text = stringField(step, key, key);
  // size() counts UTF-8 bytes, not characters: 21 copies of the three-byte U+2581 make 63 and
  // pass, 22 make 66 and fail.
  if (text && text->size() > maxInsertedTextBytes) fail(std::string(key) + " longer than 64 bytes");
  return std::string(text.value_or(fallback));
}

// Shared by the Metaspace pre-tokenizer and the Metaspace decoder, so both use the same mark when
// the file names none.
std::string replacement(const object& step) { return insertedText(step, "replacement", "\u2581"); }

// Builds one step, or for Sequence a whole tree, by calling itself with depth + 1. A kind without
// a branch here fails, since leaving a step out would change the tokens without notice.
// preTokenizer, postProcessor and decoder below follow the same scheme.
std::unique_ptr<Normalizer> normalizer(const element& value, int depth) {
  checkNesting(depth, "normalizer");
  object step = asObject(value, "normalizer");
  std::string_view type = stepType(step, "normalizer");
  if (type == "NFC") return makeUnicodeNormalizer(UnicodeForm::nfc);
  if (type == "NFKC") return makeUnicodeNormalizer(UnicodeForm::nfkc);
  if (type == "Lowercase") return makeLowercaseNormalizer();
  if (type == "Strip")
    return makeStripNormalizer(boolField(step, "strip_left", false), boolField(step, "strip_right", false));
  if (type == "Prepend") {
    return makePrependNormalizer(insertedText(step, "prepend", ""));
  }
  if (type == "Replace") {
    return makeReplaceNormalizer(pattern(step, "Replace"), insertedText(step, "content", ""));
  }
  if (type == "Sequence") {
    std::vector<std::unique_ptr<Normalizer>> list;
    for (const auto& inner : steps(step, "normalizers", "normalizers")) list.push_back(normalizer(inner, depth + 1));
    return makeSequenceNormalizer(std::move(list));
  }
  fail("unsupported normalizer \"" + std::string(type) + "\"");
}

SplitBehavior splitBehavior(const object& step) {
  auto name = stringField(step, "behavior", "behavior").value_or("Isolated");
  if (name == "Removed") return SplitBehavior::removed;
  if (name == "Isolated") return SplitBehavior::isolated;
  if (name == "MergedWithPrevious") return SplitBehavior::mergedWithPrevious;
  if (name == "MergedWithNext") return SplitBehavior::mergedWithNext;
  if (name == "Contiguous") return SplitBehavior::contiguous;
  fail("unknown split behavior \"" + std::string(name) + "\"");
}

std::unique_ptr<PreTokenizer> preTokenizer(const element& value, int depth) {
  checkNesting(depth, "pre_tokenizer");
  object step = asObject(value, "pre_tokenizer");
  // The fallbacks differ by option: add_prefix_space, use_regex and split are on when the file
  // omits them, invert and individual_digits are off. Changing one alters the tokens of files that
  // rely on it.
  std::string_view type = stepType(step, "pre_tokenizer");
  if (type == "Split")
    return makeSplitPreTokenizer(pattern(step, "Split"), splitBehavior(step), boolField(step, "invert", false));
  if (type == "ByteLevel") {
    return makeByteLevelPreTokenizer(boolField(step, "add_prefix_space", true), boolField(step, "use_regex", true));
  }
  if (type == "Metaspace")
    return makeMetaspacePreTokenizer(replacement(step), prependScheme(step), boolField(step, "split", true));
  if (type == "Digits") return makeDigitsPreTokenizer(boolField(step, "individual_digits", false));
  if (type == "Whitespace") return makeWhitespacePreTokenizer();
  if (type == "Sequence") {
    std::vector<std::unique_ptr<PreTokenizer>> list;
    for (const auto& inner : steps(step, "pretokenizers", "pretokenizers"))
      list.push_back(preTokenizer(inner, depth + 1));
    return makeSequencePreTokenizer(std::move(list));
  }
  fail("unsupported pre_tokenizer \"" + std::string(type) + "\"");
}

// Needs a vocabulary that already holds the added tokens, because a template may name a token that
// only the vocabulary can resolve.
std::unique_ptr<PostProcessor> postProcessor(const element& value, const Vocabulary& vocabulary, int depth) {
  checkNesting(depth, "post_processor");
  object step = asObject(value, "post_processor");
  std::string_view type = stepType(step, "post_processor");
  if (type == "ByteLevel") return makeByteLevelPostProcessor();
  if (type == "TemplateProcessing") {
    std::optional<object> specials;
    if (auto table = field(step, "special_tokens")) specials = asObject(*table, "special_tokens");
    // Turns the template into pieces in its own order. The list <s>, A with special_tokens giving
    // <s> the ids [1] becomes a piece with the id 1 and then the slot for the text's own ids.
    std::vector<TemplatePiece> single;
    for (const auto& item : steps(step, "single", "single")) {
      object entry = asObject(item, "template item");
      if (auto sequence = field(entry, "Sequence")) {
        auto id = stringField(asObject(*sequence, "Sequence"), "id", "Sequence id");
        if (id != "A") fail("single template names sequence " + std::string(id.value_or("")));
        single.push_back({true, {}});
        continue;
      }
      auto special = field(entry, "SpecialToken");
      if (!special) fail("template item is neither Sequence nor SpecialToken");
      auto name = stringField(asObject(*special, "SpecialToken"), "id", "SpecialToken id");
      if (!name) fail("SpecialToken has no id");
      TemplatePiece piece;
      std::optional<element> known;
      // special_tokens goes before the vocabulary, as its entry may give several ids for one name.
      // The vocabulary is asked only for a name the table does not have.
      if (specials) known = field(*specials, *name);
      if (known) {
        if (auto ids = field(asObject(*known, "special token"), "ids")) {
          array list = asArray(*ids, "special token ids");
          checkedCount(list.size(), maxSteps, "special token ids");
          for (const auto& id : list) piece.specialIDs.push_back(tokenID(id, "special token id"));
        }
      } else if (auto id = vocabulary.find(*name)) {
        piece.specialIDs.push_back(*id);
      } else {
        fail("template special token \"" + std::string(*name) + "\" is unknown");
      }
      single.push_back(std::move(piece));
    }
    return makeTemplatePostProcessor(std::move(single));
  }
  if (type == "Sequence") {
    std::vector<std::unique_ptr<PostProcessor>> list;
    for (const auto& inner : steps(step, "processors", "processors")) {
      list.push_back(postProcessor(inner, vocabulary, depth + 1));
    }
    return makeSequencePostProcessor(std::move(list));
  }
  fail("unsupported post_processor \"" + std::string(type) + "\"");
}

// A missing count is 0. Zero and 1,000,000 are both accepted, and the sign is checked before the
// cast to size_t would turn -1 into a huge number.
std::size_t count(const object& step, std::string_view key) {
  auto value = field(step, key);
  if (!value) return 0;
  std::int64_t number = integer(*value, key);
  if (number < 0 || number > 1'000'000) fail(std::string(key) + " out of range");
  return static_cast<std::size_t>(number);
}

std::unique_ptr<Decoder> decoder(const element& value,
                                 const std::shared_ptr<const std::unordered_set<std::string>>& added, int depth) {
  checkNesting(depth, "decoder");
  object step = asObject(value, "decoder");
  std::string_view type = stepType(step, "decoder");
  if (type == "ByteLevel") return makeByteLevelDecoder(added);
  if (type == "Metaspace") return makeMetaspaceDecoder(replacement(step), prependScheme(step));
  if (type == "ByteFallback") return makeByteFallbackDecoder();
  if (type == "Fuse") return makeFuseDecoder();
  if (type == "Strip") {
    return makeStripDecoder(insertedText(step, "content", ""), count(step, "start"), count(step, "stop"));
  }
  if (type == "Replace") {
    return makeReplaceDecoder(pattern(step, "Replace"), insertedText(step, "content", ""));
  }
  if (type == "Sequence") {
    std::vector<std::unique_ptr<Decoder>> list;
    for (const auto& inner : steps(step, "decoders", "decoders")) list.push_back(decoder(inner, added, depth + 1));
    return makeSequenceDecoder(std::move(list));
  }
  fail("unsupported decoder \"" + std::string(type) + "\"");
}

void checkAddedTokenLength(const std::string& content) {
  if (content.size() > maxAddedTokenBytes) fail("added token longer than 512 bytes");
}

AddedToken addedToken(const object& entry, TokenID id) {
  AddedToken token;
  auto content = stringField(entry, "content", "added token content");
  if (!content || content->empty()) fail("added token " + std::to_string(id) + " has no content");
  token.content = std::string(*content);
  checkAddedTokenLength(token.content);
  token.id = id;
  token.special = boolField(entry, "special", false);
  token.lstrip = boolField(entry, "lstrip", false);
  token.rstrip = boolField(entry, "rstrip", false);
  // Read after special, because its default depends on it: unless the file says otherwise, a
  // special token is matched in the raw text and an ordinary one in the normalized text.
  token.normalized = boolField(entry, "normalized", !token.special);
  return token;
}

// A config token is a text, an object with "content", or null.
std::optional<std::string> configToken(const nlohmann::json& config, std::string_view key) {
  // {"content": "<s>"} and "<s>" give the same result. An object without a text content counts as
  // unset, while a number, list or flag fails.
  auto it = config.find(key);
  if (it == config.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object()) {
    auto content = it->find("content");
    if (content != it->end() && content->is_string()) return content->get<std::string>();
    return std::nullopt;
  }
  fail(std::string(key) + " is neither a text nor a token");
}

bool configFlag(const nlohmann::json& config, std::string_view key, bool fallback) {
  auto it = config.find(key);
  if (it == config.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) fail(std::string(key) + " is not true or false");
  return it->get<bool>();
}

std::string configText(const nlohmann::json& entry, std::string_view key, std::string_view what) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) fail(std::string(what) + " has no " + std::string(key));
  return it->get<std::string>();
}

// The config's added tokens: entries of "added_tokens_decoder" whose id tokenizer.json does not
// already give.
void readConfigAddedTokens(const nlohmann::json& config, std::vector<AddedToken>& tokens) {
  auto table = config.find("added_tokens_decoder");
  if (table == config.end() || table->is_null()) return;
  if (!table->is_object()) fail("added_tokens_decoder is not an object");
  checkedCount(table->size(), maxAddedTokens, "added_tokens_decoder");
  // Ids from tokenizer.json are entered first, so on a clash its entry wins and the config's is
  // skipped without being checked.
  std::unordered_set<TokenID> known;
  for (const auto& token : tokens) known.insert(token.id);
  for (const auto& [key, entry] : table->items()) {
    std::int64_t id = -1;
    // from_chars takes no leading space or plus sign and stops at the first character that is not
    // a digit, so 12a leaves end short of the key's end and fails; -3 parses and then fails on id
    // < 0. A number too large for 64 bits sets error.
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error != std::errc() || end != key.data() + key.size() || id < 0 || id >= Vocabulary::maxTokenID) {
      fail("added_tokens_decoder key \"" + key.substr(0, 32) + "\" is not a token id");
    }
    if (known.contains(static_cast<TokenID>(id))) continue;
    if (!entry.is_object()) fail("added token " + key + " is not an object");
    AddedToken token;
    token.content = configText(entry, "content", "added token " + key);
    if (token.content.empty()) fail("added token " + key + " has no content");
    checkAddedTokenLength(token.content);
    token.id = static_cast<TokenID>(id);
    token.special = configFlag(entry, "special", false);
    token.lstrip = configFlag(entry, "lstrip", false);
    token.rstrip = configFlag(entry, "rstrip", false);
    token.normalized = configFlag(entry, "normalized", !token.special);
    // Covers two spellings of one id: the keys 05 and 5 both parse to 5, and the second is
    // skipped.
    known.insert(token.id);
    tokens.push_back(std::move(token));
  }
  // Both sources can pass their own check and still exceed the cap together, as 600,000 and
  // 600,000 do.
  checkedCount(tokens.size(), maxAddedTokens, "added tokens");
}

// Called last, once the vocabulary is complete and the model's unk_token is set: names are
// resolved against the first, and the second may be replaced.
void readConfig(const nlohmann::json& config, Tokenizer::State& state) {
  auto list = config.find("additional_special_tokens");
  if (list != config.end() && !list->is_null()) {
    if (!list->is_array()) fail("additional_special_tokens is not a list");
    checkedCount(list->size(), maxAddedTokens, "additional_special_tokens");
    for (const auto& name : *list) {
      std::optional<std::string> text;
      if (name.is_string()) {
        text = name.get<std::string>();
      } else if (name.is_object() && name.contains("content") && name["content"].is_string()) {
        text = name["content"].get<std::string>();
      }
      // An entry that is neither a text nor an object with a text content is passed over, as is a
      // name the vocabulary does not know. This list only marks existing tokens as special; it
      // adds none.
      if (!text) continue;
      if (auto id = state.vocabulary.find(*text)) state.specialIDs.insert(*id);
    }
  }
  state.bosToken = configToken(config, "bos_token");
  state.eosToken = configToken(config, "eos_token");
  // Assigned only when the config has one, so the model's unk_token from tokenizer.json stays
  // otherwise. bos and eos have no earlier value to keep.
  if (auto unknown = configToken(config, "unk_token")) state.unkToken = unknown;
  state.cleanUpTokenizationSpaces = configFlag(config, "clean_up_tokenization_spaces", false);
  auto templates = config.find("chat_template");
  if (templates == config.end() || templates->is_null()) return;
  // A single template is stored twice, as the chosen one and under the name default, so that both
  // accessors show it.
  if (templates->is_string()) {
    state.chatTemplate = templates->get<std::string>();
    state.chatTemplates.emplace("default", *state.chatTemplate);
    return;
  }
  if (!templates->is_array()) fail("chat_template is neither a text nor a list");
  for (const auto& entry : *templates) {
    if (!entry.is_object()) fail("chat template entry is not an object");
    state.chatTemplates.insert_or_assign(configText(entry, "name", "chat template"),
                                         configText(entry, "template", "chat template"));
  }
  // A list without an entry named default leaves chatTemplate empty; its templates are still
  // reachable by name.
  if (auto it = state.chatTemplates.find("default"); it != state.chatTemplates.end()) state.chatTemplate = it->second;
}

// The merges' texts are views into the parsed document.
void readMerges(const element& value, std::vector<std::pair<std::string_view, std::string_view>>& merges) {
  array list = asArray(value, "merges");
  merges.reserve(checkedCount(list.size(), maxMerges, "merges"));
  for (const auto& item : list) {
    // A merge is either one text or a pair. "a b" is cut at its one space into a and b, while "a b
    // c" is refused because the place to cut would be ambiguous; the pair form can hold texts with
    // spaces.
    if (item.type() == element_type::STRING) {
      std::string_view text = asString(item, "merge");
      std::size_t space = text.find(' ');
      if (space == std::string_view::npos || text.find(' ', space + 1) != std::string_view::npos) {
        fail("merge \"" + std::string(text.substr(0, 64)) + "\" is not two texts split by one space");
      }
      merges.emplace_back(text.substr(0, space), text.substr(space + 1));
    } else {
      array pair = asArray(item, "merge");
      if (pair.size() != 2) fail("merge is not a pair");
      // value_unsafe skips simdjson's error check, which is allowed only because the size was just
      // found to be 2.
      merges.emplace_back(asString(pair.at(0).value_unsafe(), "merge"), asString(pair.at(1).value_unsafe(), "merge"));
    }
  }
}

element parse(simdjson::dom::parser& parser, const simdjson::padded_string& text, std::string_view what) {
  element root;
  auto error = parser.parse(text).get(root);
  if (error != simdjson::SUCCESS) fail(std::string(what) + " is not valid JSON: " + simdjson::error_message(error));
  return root;
}

}  // namespace

std::unique_ptr<Tokenizer::State> readTokenizerState(std::string_view tokenizerJSON,
                                                     std::optional<std::string_view> configJSON) {
  // Checked here as well, since fromJSON can be called with texts that did not pass through
  // readFile.
  if (tokenizerJSON.size() > Tokenizer::maxFileBytes) fail("tokenizer.json is larger than 256 MiB");
  if (configJSON && configJSON->size() > Tokenizer::maxFileBytes) fail("tokenizer_config.json is larger than 256 MiB");

  // The parser has to live until the function is done, because root and the elements and views
  // taken from it, the merges among them, point into its memory. padded_string copies the input to
  // add the spare bytes that simdjson may read past the end.
  simdjson::dom::parser tokenizerParser;
  simdjson::padded_string tokenizerText(tokenizerJSON);
  object root = asObject(parse(tokenizerParser, tokenizerText, "tokenizer.json"), "tokenizer.json");

  std::optional<nlohmann::json> config;
  if (configJSON) {
    // nlohmann here: configs carry integers beyond 64 bits ("model_max_length") that simdjson refuses.
    try {
      config = nlohmann::json::parse(*configJSON);
    } catch (const nlohmann::json::exception& error) {
      fail(std::string("tokenizer_config.json is not valid JSON: ") + error.what());
    }
    if (!config->is_object()) fail("tokenizer_config.json is not an object");
  }

  auto state = std::make_unique<Tokenizer::State>();

  auto modelValue = field(root, "model");
  if (!modelValue) fail("tokenizer.json has no model");
  object model = asObject(*modelValue, "model");
  auto modelType = stringField(model, "type", "model type");
  // A missing type is taken as BPE; the vocab and merges asked for next still have to be there.
  if (modelType && *modelType != "BPE") fail("unsupported tokenizer model \"" + std::string(*modelType) + "\"");
  auto vocabValue = field(model, "vocab");
  auto mergesValue = field(model, "merges");
  if (!vocabValue || !mergesValue) fail("the BPE model needs a vocab and merges");
  object vocab = asObject(*vocabValue, "vocab");
  checkedCount(vocab.size(), maxVocabularyEntries, "vocab");
  for (auto entry : vocab) state->vocabulary.add(entry.key, tokenID(entry.value, "token id"));

  std::vector<std::pair<std::string_view, std::string_view>> merges;
  readMerges(*mergesValue, merges);

  if (auto list = field(root, "added_tokens")) {
    array tokens = asArray(*list, "added_tokens");
    state->addedTokens.reserve(checkedCount(tokens.size(), maxAddedTokens, "added_tokens"));
    for (const auto& item : tokens) {
      object entry = asObject(item, "added token");
      auto idValue = field(entry, "id");
      if (!idValue) fail("added token without id");
      state->addedTokens.push_back(addedToken(entry, tokenID(*idValue, "added token id")));
    }
  }
  // Appended after the tokens of tokenizer.json, so the config can add tokens but not replace one
  // with the same id.
  if (config) readConfigAddedTokens(*config, state->addedTokens);
  // Added tokens join the vocabulary before finish, so that the lookups of unk_token, template
  // tokens and config names further down can find them, and decode can find their texts.
  for (const auto& token : state->addedTokens) state->vocabulary.add(token.content, token.id);
  state->vocabulary.finish();

  BPEOptions options;
  if (auto unknown = stringField(model, "unk_token", "unk_token")) {
    options.unknownID = state->vocabulary.find(*unknown);
    state->unkToken = std::string(*unknown);
  }
  options.continuingSubwordPrefix = std::string(stringField(model, "continuing_subword_prefix", "prefix").value_or(""));
  options.endOfWordSuffix = std::string(stringField(model, "end_of_word_suffix", "suffix").value_or(""));
  options.fuseUnknown = boolField(model, "fuse_unk", false);
  options.byteFallback = boolField(model, "byte_fallback", false);
  options.ignoreMerges = boolField(model, "ignore_merges", false);
  state->model = std::make_unique<BPEModel>(state->vocabulary, merges, std::move(options));
  merges.clear();

  if (auto value = field(root, "normalizer")) state->normalizer = normalizer(*value, 0);
  if (auto value = field(root, "pre_tokenizer")) state->preTokenizer = preTokenizer(*value, 0);
  if (auto value = field(root, "post_processor")) state->postProcessor = postProcessor(*value, state->vocabulary, 0);
  auto addedTexts = std::make_shared<std::unordered_set<std::string>>();
  for (const auto& token : state->addedTokens) addedTexts->insert(token.content);
  if (auto value = field(root, "decoder")) state->decoder = decoder(*value, addedTexts, 0);

  for (std::size_t index = 0; index < state->addedTokens.size(); ++index) {
    const AddedToken& token = state->addedTokens[index];
    // The splitters get the index in addedTokens, not the token id, and encode uses it to look the
    // token up, so the list must keep its order from here on. The cap of 1,000,000 keeps the index
    // within 32 bits.
    auto position = static_cast<std::int32_t>(index);
    // encode looks for these tokens in text that has been normalized, so their content goes
    // through the same normalizer: with Lowercase, <EOT> is stored as <eot>. A token that is not
    // normalized, or any token when there is no normalizer, is searched for in the raw text.
    if (token.normalized && state->normalizer) {
      state->normalizedSplitter.add(state->normalizer->normalize(token.content), position);
    } else {
      state->rawSplitter.add(token.content, position);
    }
    if (token.special) state->specialIDs.insert(token.id);
  }

  if (config) readConfig(*config, *state);
  return state;
}

}  // namespace kivo::kit_local_lm_tokenizer
