/*
 * Joins the tokenizer library and the template engine behind the runtime's tokenizer interface.
 * Loading reads the tokens, picks a template source and parses the templates once, into a state
 * that the later const calls only read. A chat prompt is made by converting messages, tools and
 * context to template values, rendering them to text and encoding that text. The loader does the
 * blocking part on the worker pool.
 */
#include "KitLocalLM/LocalTokenizer.hpp"

#include <fstream>
#include <iterator>

#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/TemplateError.hpp"
#include "KitLocalLMTokenizer/Tokenizer.hpp"
#include "KitLocalLMTokenizer/TokenizerError.hpp"
#include "Platform/Async/WorkerPool.hpp"

namespace kivo::kit_local_lm {

namespace tpl = kit_local_lm_template;

namespace {

constexpr std::uintmax_t kMaxTemplateFileBytes = 4u << 20;

// Declared ahead because templateObject and templateValue call each other for nested values.
tpl::Value templateValue(const JSONValue& value);

// Entries go over in member order, which is the order a template prints them in.
tpl::Value templateObject(const JSONObject& object) {
  std::vector<std::pair<tpl::Value, tpl::Value>> entries;
  entries.reserve(object.size());
  for (const auto& [key, member] : object) entries.emplace_back(tpl::Value(key), templateValue(member));
  return tpl::Value::dict(std::move(entries));
}

tpl::Value templateList(const std::vector<JSONObject>& objects) {
  std::vector<tpl::Value> items;
  items.reserve(objects.size());
  for (const JSONObject& object : objects) items.push_back(templateObject(object));
  return tpl::Value::list(std::move(items));
}

// Recurses through arrays and objects. Integers and doubles stay apart, so 1 does not reach the
// template as 1.0.
tpl::Value templateValue(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::null:
      return tpl::Value::none();
    case JSONValue::Kind::boolean:
      return tpl::Value(*value.asBool());
    case JSONValue::Kind::integer:
      return tpl::Value(*value.asInt());
    case JSONValue::Kind::number:
      return tpl::Value(*value.asDouble());
    case JSONValue::Kind::unsignedInteger:  // not made by this value, which reads such numbers as doubles
      return tpl::Value(static_cast<double>(*value.asUnsigned()));
    case JSONValue::Kind::string:
      return tpl::Value(*value.asString());
    case JSONValue::Kind::array: {
      std::vector<tpl::Value> items;
      items.reserve(value.asArray()->size());
      for (const JSONValue& element : *value.asArray()) items.push_back(templateValue(element));
      return tpl::Value::list(std::move(items));
    }
    case JSONValue::Kind::object:
      return templateObject(*value.asObject());
  }
  return tpl::Value::none();
}

// None when the path is no regular file or its size cannot be read, which the caller takes as
// having no template. A file over the limit throws instead, so that a model with an oversized
// template does not pass for one without.
std::optional<std::string> readTemplateFile(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload gives false for a missing path where the other would throw on a file
  // system error.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  if (size > kMaxTemplateFileBytes) {
    throw kit_local_lm_tokenizer::TokenizerError(path.filename().string() + " is larger than 4 MiB");
  }
  std::ifstream stream(path, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  return text;
}

}  // namespace

// Defined here so that the public header needs only the name and not the headers of the tokenizer
// and template libraries.
struct LocalTokenizer::State {
  std::shared_ptr<const kit_local_lm_tokenizer::Tokenizer> tokenizer;
  std::optional<std::string> templateSource;
  std::optional<tpl::ChatTemplate> chatTemplate;
  // The config's "tool_use" template of a named list, used when tools are offered.
  std::optional<tpl::ChatTemplate> toolUseTemplate;
};

LocalTokenizer::LocalTokenizer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Has to be defined where State is complete, since the unique_ptr deletes it here.
LocalTokenizer::~LocalTokenizer() = default;

std::shared_ptr<const LocalTokenizer> LocalTokenizer::loadFromDirectory(const std::filesystem::path& directory) {
  auto state = std::make_unique<State>();
  state->tokenizer = kit_local_lm_tokenizer::Tokenizer::loadFromDirectory(directory);
  state->templateSource = state->tokenizer->chatTemplate();
  // The sibling file is looked at only when the config gave no template, so the config's wins when
  // both exist.
  if (!state->templateSource) state->templateSource = readTemplateFile(directory / "chat_template.jinja");
  // Parsed now and reused for each rendering, so a template that does not parse fails the load and
  // not the first prompt.
  if (state->templateSource) state->chatTemplate.emplace(*state->templateSource);
  const auto& named = state->tokenizer->chatTemplates();
  if (auto toolUse = named.find("tool_use"); toolUse != named.end()) state->toolUseTemplate.emplace(toolUse->second);
  return std::make_shared<const LocalTokenizer>(std::move(state));
}

std::vector<TokenID> LocalTokenizer::encode(std::string_view text, bool addSpecialTokens) const {
  return state_->tokenizer->encode(text, addSpecialTokens);
}

std::string LocalTokenizer::decode(std::span<const TokenID> ids, bool skipSpecialTokens) const {
  return state_->tokenizer->decode(ids, skipSpecialTokens);
}

std::optional<TokenID> LocalTokenizer::tokenToId(std::string_view token) const {
  return state_->tokenizer->tokenToId(token);
}

std::optional<std::string> LocalTokenizer::idToToken(TokenID id) const { return state_->tokenizer->idToToken(id); }
std::optional<std::string> LocalTokenizer::bosToken() const { return state_->tokenizer->bosToken(); }
std::optional<std::string> LocalTokenizer::eosToken() const { return state_->tokenizer->eosToken(); }
std::optional<std::string> LocalTokenizer::unknownToken() const { return state_->tokenizer->unkToken(); }

const std::optional<std::string>& LocalTokenizer::chatTemplateSource() const { return state_->templateSource; }

std::string LocalTokenizer::renderChatTemplate(const std::vector<JSONObject>& messages,
                                               const std::optional<std::vector<JSONObject>>& tools,
                                               const std::optional<JSONObject>& additionalContext) const {
  // The choice depends on whether a tool list was given, not on its length: an empty list still
  // selects the "tool_use" template. Without that template, or without tools, the general one is
  // used. A model that has only "tool_use" therefore throws for a prompt without tools.
  const tpl::ChatTemplate* chosen = nullptr;
  if (tools && state_->toolUseTemplate) chosen = &*state_->toolUseTemplate;
  if (!chosen && state_->chatTemplate) chosen = &*state_->chatTemplate;
  if (!chosen) throw TokenizerFailure(TokenizerFailure::Kind::missingChatTemplate);

  // The special tokens first, so that the caller's entries of the same name win.
  auto context = std::make_shared<tpl::DictData>();
  const auto special = [&](const char* name, const std::optional<std::string>& token) {
    // A token the tokenizer lacks is left out of the context and not set to an empty string.
    if (token) context->set(tpl::Value(name), tpl::Value(*token));
  };
  special("bos_token", state_->tokenizer->bosToken());
  special("eos_token", state_->tokenizer->eosToken());
  special("unk_token", state_->tokenizer->unkToken());
  if (additionalContext) {
    for (const auto& [key, value] : *additionalContext) context->set(tpl::Value(key), templateValue(value));
  }
  const auto extra = tpl::Value::dict(std::move(context));
  // Stays empty when no tools were given, which keeps "no tools" distinct from an empty list.
  std::optional<tpl::Value> toolList;
  if (tools) toolList = templateList(*tools);
  return tpl::renderChatTemplate(*chosen, templateList(messages), toolList, true, extra);
}

std::vector<TokenID> LocalTokenizer::applyChatTemplate(const std::vector<JSONObject>& messages,
                                                       const std::optional<std::vector<JSONObject>>& tools,
                                                       const std::optional<JSONObject>& additionalContext) const {
  // No special tokens are added while encoding, because the template receives bos_token and the
  // others and writes them itself; adding them here could put the beginning token in twice.
  return encode(renderChatTemplate(messages, tools, additionalContext), false);
}

platform::async::Task<std::shared_ptr<const Tokenizing>> LocalTokenizerLoader::load(
    std::filesystem::path directory) const {
  // The closure owns the path, so it stays valid while the job runs on another thread.
  auto read = [directory = std::move(directory)] { return LocalTokenizer::loadFromDirectory(directory); };
  auto tokenizer = co_await platform::async::runBlocking(std::move(read), platform::async::WorkPriority::userInitiated);
  co_return std::static_pointer_cast<const Tokenizing>(std::move(tokenizer));
}

}  // namespace kivo::kit_local_lm
