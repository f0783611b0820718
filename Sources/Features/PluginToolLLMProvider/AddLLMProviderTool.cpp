/*
 * Turns a model's request to add an LLM provider into a proposal text and saves nothing itself.
 * The definition tells the model what to send. On a call, execute requires a name and a base URL,
 * has the endpoint policy check the URL, reads the optional arguments leniently and returns a
 * report that ends in the proposal as JSON. Missing required arguments and a refused endpoint fail
 * the call, while a malformed model entry is merely skipped or filled with defaults.
 */
#include "PluginToolLLMProvider/AddLLMProviderTool.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <utility>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "PluginLLMManager/UserDefinedCloudProvider.hpp"
#include "PluginToolLLMProvider/ProviderEndpointPolicy.hpp"
#include "PluginToolLLMProvider/ToolLLMProviderLocalization.hpp"

namespace kivo::plugin_tool_llm_provider {

using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionError;
using platform::async::Task;
using platform::json::Json;
using platform::log::pub;
using plugin_llm_manager::UserDefinedCloudModel;

namespace {

// Used by both the description and the schema, so the model sees the same example in each.
constexpr const char* exampleRoot = "https://api.example.com/v1";

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.tool-llm-provider", "AddLLMProviderTool");
  return instance;
}

std::string descriptionText() {
  // The first literal is made a std::string because two character pointers can't be joined with +.
  return std::string(
             "Prepare a proposal for adding a new LLM provider (a model service the user wants to connect), and let "
             "the user confirm it in the chat.\n"
             "\n"
             "Use this when the user asks to add, connect or register a new LLM provider, gateway or self-hosted "
             "model service that is not already available in Kivo.\n"
             "\n"
             "The tool does NOT save anything by itself. It only prepares a proposal card: the user reviews the "
             "endpoint and models, types the API key into the card, and confirms. Tell the user that a card is "
             "waiting for their confirmation, and do not claim the provider is already added.\n"
             "\n"
             "Never ask the user to paste an API key into the chat. The card collects the key directly and writes it "
             "to the system keyring (Secret Service), so the key never passes through the model.\n"
             "\n"
             "Notes:\n"
             "- `baseURL` must be the API root, for example \"") +
         exampleRoot +
         "\".\n"
         "- `apiFormat` defaults to \"openAI\"; use \"anthropic\" for Anthropic-compatible endpoints.\n"
         "- `models` accepts a list of {id, displayName, contextWindowSize, supportsVision, supportsTools}; provide "
         "it whenever you know the model ids, otherwise the user fills it in. `contextWindowSize` must be a positive "
         "integer; omit it when unknown.\n"
         "- At most one call per turn.";
}

// The required lists match what the code insists on: execute fails without displayName or baseURL,
// and parseModels drops a model without an id. The parsing doesn't rely on the schema being
// followed and checks the types again.
Json schema() {
  const auto text = [](const char* description) { return Json{{"type", "string"}, {"description", description}}; };
  Json model{
      {"type", "object"},
      {"properties",
       {{"id", {{"type", "string"}}},
        {"displayName", {{"type", "string"}}},
        {"contextWindowSize",
         {{"type", "integer"}, {"minimum", 1}, {"description", "Known positive context window in tokens. Omit when unknown."}}},
        {"supportsVision", {{"type", "boolean"}}},
        {"supportsTools", {{"type", "boolean"}}}}},
      {"required", Json::array({"id"})},
  };
  Json apiFormat = text("Wire protocol of the endpoint. Defaults to 'openAI'.");
  apiFormat["enum"] = Json::array({"openAI", "anthropic", "responses"});
  return Json{
      {"type", "object"},
      {"properties",
       {{"displayName", text("Human readable provider name, e.g. 'Acme Gateway'.")},
        {"baseURL", text((std::string("API root URL of the provider, e.g. '") + exampleRoot +
                          "'. Must be https unless it points to localhost.")
                             .c_str())},
        {"apiFormat", std::move(apiFormat)},
        {"defaultModel", text("Model id used by default. Falls back to the first model when omitted.")},
        {"models", {{"type", "array"}, {"description", "Models offered by the provider."}, {"items", std::move(model)}}},
        {"websiteURL", text("Optional provider homepage shown in the provider list.")},
        {"description", text("Optional short note describing this provider.")}}},
      {"required", Json::array({"displayName", "baseURL"})},
  };
}

kit_agent_tool::AgentToolDefinition definition() {
  return kit_agent_tool::AgentToolDefinition{
      .name = AddLLMProviderTool::toolName,
      .description = descriptionText(),
      .inputSchema = std::make_shared<const Json>(schema()),
      .riskLevel = kit_agent_tool::CommandRiskLevel::medium,
      .executionCapability = kit_agent_tool::ToolExecutionCapability::serialSideEffect,
  };
}

// A boolean, or a number read as one (zero is false); `fallback` for anything else.
bool flag(const Json* value, bool fallback) {
  if (value == nullptr) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return fallback;
}

// The size is optional information, so an unusable value counts as unknown and doesn't fail the
// call: 0, -5 and 8192.5 all give none.
std::optional<std::int64_t> contextWindow(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // Fractions, infinities and NaN are turned away here, before the integer conversion could round
  // or misread them; 8192.0 is whole and goes on to it.
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (!std::isfinite(number) || number != std::trunc(number)) return std::nullopt;
  }
  const auto size = ToolArgument::intValue(value);
  if (!size || *size < 1) return std::nullopt;
  return size;
}

// Null means the key is absent. A key present with a JSON null gives a pointer to that null, which
// flag() answers with its fallback. The pointer leads into the object and is good only while that
// object lives unchanged.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Judges a whole grapheme cluster by its first scalar, so an "e" followed by a combining accent
// counts as a letter and stays in one piece.
bool isLetterOrNumber(const std::string& cluster) {
  if (cluster.empty()) return false;
  const char32_t first = platform::unicode::decodeUTF8(cluster, 0).value;
  const auto scalar = static_cast<UChar32>(first);
  // The numeric type takes in more than the decimal digits, for example "½" and "²".
  return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

AddLLMProviderTool::AddLLMProviderTool() : DefinedAgentTool(definition()) {}

std::optional<std::string> AddLLMProviderTool::stringArgument(const std::string& name,
                                                              const ToolArgumentDictionary& arguments) {
  return ToolArgument::trimmedTextForKey(name, arguments);
}

std::string AddLLMProviderTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  auto summary = toolLLMProviderLocalized("Add LLM Provider");
  if (const auto name = stringArgument("displayName", arguments)) summary += ": " + *name;
  return summary;
}

// Keeps the order of the list, since execute falls back to the first model as the default.
// Anything but an array gives an empty list.
std::vector<UserDefinedCloudModel> AddLLMProviderTool::parseModels(const ToolArgumentDictionary& arguments) {
  std::vector<UserDefinedCloudModel> models;
  const auto found = arguments.find("models");
  if (found == arguments.end() || !found->second.value().is_array()) return models;
  for (const auto& element : found->second.value()) {
    // One bad entry doesn't cost the others: [{"id": "m1"}, "m2"] gives one model, m1, with "m1"
    // as its display name too, an unknown context window, no vision and tools on.
    if (!element.is_object()) continue;
    const auto id = ToolArgument::trimmedText(member(element, "id"));
    if (!id) continue;
    models.push_back(UserDefinedCloudModel{
        .id = *id,
        .displayName = ToolArgument::trimmedText(member(element, "displayName")).value_or(*id),
        .contextWindowSize = contextWindow(member(element, "contextWindowSize")),
        .supportsVision = flag(member(element, "supportsVision"), false),
        .supportsTools = flag(member(element, "supportsTools"), true),
    });
  }
  return models;
}

// Builds the id from the name: lowercase, with each run of other characters turned into one
// hyphen. "Acme Gateway (EU)" first becomes "acme-gateway-eu-" and then, trimmed,
// "acme-gateway-eu" behind the prefix. Letters outside ASCII are kept.
std::string AddLLMProviderTool::proposalID(const std::string& displayName) {
  std::string slug;
  for (const auto& cluster : platform::unicode::graphemeClusters(platform::unicode::lowercased(displayName))) {
    if (isLetterOrNumber(cluster)) {
      slug += cluster;
    } else if (!slug.ends_with('-')) {
      slug += '-';
    }
  }
  // A name with no letter or number, such as "!!!", leaves only a hyphen. No first position is
  // found then, the slug is empty and the id ends in "provider".
  const auto first = slug.find_first_not_of('-');
  slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of('-') - first + 1);
  return std::string(plugin_llm_manager::UserDefinedCloudProvider::proposedIDPrefix) +
         (slug.empty() ? std::string("provider") : slug);
}

std::string AddLLMProviderTool::resultText(const LLMProviderProposal& proposal) {
  std::string models;
  // The separator goes before each id but the first: m1 and m2 give "m1, m2". An empty list is
  // shown as "-" below.
  for (const auto& model : proposal.models) models += (models.empty() ? "" : ", ") + model.id;
  return "## LLM Provider Proposal Prepared 📝\n\n"
         "A proposal for **" +
         proposal.displayName +
         "** is waiting for the user's confirmation in this chat.\n\n"
         "- **Endpoint**: " +
         proposal.baseURL + "\n- **Protocol**: " + std::string(kit_llm::toString(proposal.apiFormat())) +
         "\n- **Models**: " + (models.empty() ? std::string("-") : models) +
         "\n\n"
         "Nothing has been saved yet. The user still has to review the details, type the API key into\n"
         "the card and confirm it. Tell the user that the card is waiting, and do not use this\n"
         "provider until they confirm.\n\n" +
         proposal.fencedJSON();
}

// The arguments are taken by value, so they live in the coroutine's frame and survive the wait for
// the endpoint check. The steps run from the cheapest refusal to the proposal, so a refused
// endpoint never gets as far as a result text.
Task<std::string> AddLLMProviderTool::execute(ToolArgumentDictionary arguments) const {
  const auto displayName = stringArgument("displayName", arguments);
  if (!displayName) throw ToolExecutionError::executionFailed(name(), "Missing 'displayName' argument");
  const auto baseURL = stringArgument("baseURL", arguments);
  if (!baseURL) throw ToolExecutionError::executionFailed(name(), "Missing 'baseURL' argument");
  // Carries the policy's message out of the handler, so that logging and the tool error are dealt
  // with in one place. Only the policy's own error is turned into a refusal; any other exception
  // leaves execute as it is.
  std::optional<std::string> refusal;
  try {
    auto check = ProviderEndpointPolicy::validateResolving(*baseURL);
    co_await std::move(check);
  } catch (const ProviderEndpointPolicyError& error) {
    refusal = error.errorDescription();
  }
  if (refusal) {
    logger().error(pub(t()), "rejected provider endpoint: ", pub(*refusal));
    throw ToolExecutionError::executionFailed(name(), *refusal);
  }

  // Lowercasing makes "Anthropic" count as "anthropic". A missing or unknown format falls back to
  // openAI without an error, and the proposal stores the spelling toString gives, not the one the
  // model sent.
  const auto requestedFormat = platform::unicode::lowercased(stringArgument("apiFormat", arguments).value_or(""));
  const std::string format(kit_llm::toString(
      kit_llm::llmProviderAPIFormatFromString(requestedFormat).value_or(kit_llm::LLMProviderAPIFormat::openAI)));
  auto models = parseModels(arguments);
  // Must come before the models are moved into the proposal, because it reads the first one. An
  // explicit defaultModel wins; with neither that nor a model it is empty.
  auto defaultModel = stringArgument("defaultModel", arguments).value_or(models.empty() ? "" : models.front().id);
  LLMProviderProposal proposal{
      .id = proposalID(*displayName),
      .displayName = *displayName,
      .providerDescription = stringArgument("description", arguments).value_or(""),
      .baseURL = *baseURL,
      .apiFormatRawValue = format,
      .defaultModel = std::move(defaultModel),
      .models = std::move(models),
      .websiteURLString = stringArgument("websiteURL", arguments),
  };
  logger().info(pub(t()), "prepared provider proposal name=", pub(proposal.displayName), " format=", pub(format));
  co_return resultText(proposal);
}

}  // namespace kivo::plugin_tool_llm_provider
