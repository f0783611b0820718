/*
 * Checks a tool call's arguments and turns them into a pending question encoded as text. The
 * runtime's path is executeResult, which awaits execute, which calls pendingResponse; that in turn
 * uses parseOptions for a choice question. A failed check leaves as a ToolExecutionError, so no
 * waiting result is made for it. The mode names appear in the description, in the schema's enum
 * and in the check of pendingResponse, and the three must be changed together.
 */
#include "PluginAskUser/AskUserTool.hpp"

#include <set>

#include "KitAgentTool/ToolArgument.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::plugin_ask_user {

namespace {

using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionError;
using platform::json::Json;

const char* const descriptionText =
    "Ask the user a question and wait for their response. Use when you need a user decision instead of assuming "
    "intent.\n\n"
    "FIRST choose a `mode`, then fill the other parameters to match it:\n"
    "- mode=\"yes_no\": the question can be genuinely answered with 是 or 否. Do NOT pass options. Example: "
    "\"继续构建?\"\n"
    "- mode=\"choice\": the answer must be one of a fixed set. You MUST pass a non-empty `options` array. Example: "
    "options=[\"Debug\", \"Release\", \"Profile\"].\n"
    "- mode=\"free_text\": the question is open-ended and cannot be answered by yes/no or a fixed set. Do NOT pass "
    "options. Example: \"冲突如何处理?\", \"接下来怎么做?\", \"想用什么分支名?\".\n\n"
    "For mode=\"choice\", each option may include an optional short `badge` such as \"推荐\" or \"更快\" when it "
    "provides useful decision guidance. Use at most one badge per option, and only use advisory text that is "
    "justified by the context. The badge is display-only and is not part of the answer value.\n\n"
    "CRITICAL — do NOT use mode=\"yes_no\" for open-ended questions (anything asking how/why/what-next/which-plan). "
    "Those MUST use mode=\"free_text\" (single answer) or mode=\"choice\" (you supply the candidates). A yes/no "
    "dialog rendered for an open-ended question is a bug.";

std::string localized(const char* key) {
  return localization_kit::KivoLocalization::moduleString(key, "PluginAskUser_PluginAskUser.bundle");
}

// Callers rely on this not returning: pendingResponse dereferences the question right after the
// check that may end here.
[[noreturn]] void fail(const std::string& message) {
  throw ToolExecutionError::executionFailed(AskUserTool::toolName, message);
}

// The pointer leads into the dictionary, so it is valid only while that dictionary lives
// unchanged. Null means the key is absent; a value of the wrong type still comes back and is for
// the caller to check.
const Json* argument(const ToolArgumentDictionary& arguments, const char* key) {
  const auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &found->second.value();
}

Json stringProperty(const char* description) { return Json{{"type", "string"}, {"description", description}}; }

}  // namespace

std::string AskUserTool::description(kit_agent_tool::LanguagePreference) const { return descriptionText; }

// The schema tells the model what to send but is not relied on here, as pendingResponse checks the
// arguments again. Options are missing from the required list because only choice needs them, a
// condition that is enforced in code.
Json AskUserTool::inputSchema(kit_agent_tool::LanguagePreference) const {
  Json mode = stringProperty(
      "REQUIRED interaction mode. yes_no = answerable with 是/否 (no options); choice = pick from a fixed set (must "
      "pass options); free_text = open-ended question (no options). Pick the mode that matches the question, not "
      "yes_no for everything.");
  mode["enum"] = Json::array({"yes_no", "choice", "free_text"});
  // Declares objects only, while parseOptions also takes bare strings, as the description of the
  // options says.
  Json item = Json::object();
  item["type"] = "object";
  item["required"] = Json::array({"label"});
  item["properties"] = Json{
      {"label", stringProperty("Short button text; also the value returned as the user's answer.")},
      {"description", stringProperty("Optional longer explanation shown under the label.")},
      {"badge", stringProperty("Optional short advisory badge shown at the top-right of the option, e.g. 推荐. "
                               "Display-only; not returned as the answer.")}};
  Json options = Json::object();
  options["type"] = "array";
  options["description"] =
      "Required when mode=\"choice\". Each item is {label, description?, badge?} (bare strings also accepted). "
      "Ignored for yes_no / free_text.";
  options["items"] = std::move(item);
  Json schema = Json::object();
  schema["type"] = "object";
  schema["required"] = Json::array({"question", "mode"});
  schema["properties"] = Json{
      {"question", stringProperty("Question to ask the user (e.g.: Should I continue?)")},
      {"mode", std::move(mode)},
      {"options", std::move(options)}};
  return schema;
}

kit_agent_tool::CommandRiskLevel AskUserTool::riskLevel(const ToolArgumentDictionary&) const {
  return kit_agent_tool::CommandRiskLevel::safe;
}

bool AskUserTool::requiresApproval(const ToolArgumentDictionary&) const { return false; }

kit_agent_tool::ToolExecutionCapability AskUserTool::executionCapability() const {
  return kit_agent_tool::ToolExecutionCapability::interactive;
}

// Does not throw for a missing or blank question but falls back to a fixed text, so a summary can
// be shown for a call that execute will refuse. Trimming serves only as the test; the question
// itself is shown with its original spaces.
std::string AskUserTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const Json* question = argument(arguments, "question");
  if (ToolArgument::trimmedText(question)) return "向用户提问：" + question->get<std::string>();
  return "Ask the user";
}

// A missing or non-array value gives an empty list, which pendingResponse then refuses. For
// example, ["Debug", 3, {"value": "Release"}] gives Debug and Release: the number is neither
// string nor object and is passed over.
std::vector<AskUserOption> AskUserTool::parseOptions(const ToolArgumentDictionary& arguments) {
  std::vector<AskUserOption> options;
  const Json* list = argument(arguments, "options");
  if (!list || !list->is_array()) return options;
  for (const Json& element : *list) {
    if (element.is_string()) {
      if (auto label = ToolArgument::trimmedText(&element)) {
        options.push_back(AskUserOption{std::move(*label), std::nullopt, std::nullopt});
      }
      continue;
    }
    if (!element.is_object()) continue;
    const Json* source = nullptr;
    // The first of these keys that holds a string supplies the label, so the order is a ranking.
    // {"label": 5, "value": "Release"} gives Release, because a label that is not a string does
    // not count. With none of them a string, source stays null and the element is skipped.
    for (const char* key : {"label", "description", "value", "text"}) {
      const auto found = element.find(key);
      if (found != element.end() && found->is_string()) {
        source = &*found;
        break;
      }
    }
    auto label = ToolArgument::trimmedText(source);
    if (!label) continue;
    // A description or badge of another type counts as absent, so it does not cost the option its
    // place in the list.
    auto stringMember = [&](const char* key) -> std::optional<std::string> {
      const auto found = element.find(key);
      if (found == element.end() || !found->is_string()) return std::nullopt;
      return found->get<std::string>();
    };
    options.push_back(AskUserOption::make(std::move(*label), stringMember("description"), stringMember("badge")));
  }
  return options;
}

// The checks run in a fixed order, question, mode, then options, and the first failure decides the
// message. A call with a blank question and a wrong mode is told about the question only.
AskUserPendingResponse AskUserTool::pendingResponse(const ToolArgumentDictionary& arguments) {
  const Json* question = argument(arguments, "question");
  if (!ToolArgument::trimmedText(question)) fail(localized("question is required and cannot be empty"));
  const Json* modeArgument = argument(arguments, "mode");
  // A mode that is absent or not a string becomes the empty string and so fails the same check as
  // an unknown name.
  const std::string mode = modeArgument && modeArgument->is_string() ? modeArgument->get<std::string>() : "";
  if (mode != "yes_no" && mode != "choice" && mode != "free_text")
    fail("mode is required. Choose one of: yes_no (是/否), choice (pick from options), free_text (open-ended).");

  AskUserPendingResponse response;
  response.question = question->get<std::string>();
  response.mode = mode;
  // The options argument is read in choice mode only. For yes_no the two answers are fixed here,
  // and for free_text the list stays empty, whatever the model passed.
  if (mode == "yes_no") {
    response.options = {AskUserOption{"是", std::nullopt, std::nullopt}, AskUserOption{"否", std::nullopt, std::nullopt}};
  } else if (mode == "choice") {
    response.options = parseOptions(arguments);
    if (response.options.empty())
      fail("mode=choice requires a non-empty options array. Pass options=[...] with the candidates, or switch to "
           "free_text.");
    // The label is the answer value, so two equal ones could not be told apart. Labels are
    // compared as parsed, after trimming: "Debug" and " Debug " count as duplicates. The set
    // serves the check only, and the options keep their given order.
    std::set<std::string> labels;
    for (const auto& option : response.options) {
      if (!labels.insert(option.label).second)
        fail("mode=choice requires unique option labels. Duplicate labels are not allowed; make each label "
             "distinct.");
    }
  }
  return response;
}

platform::async::Task<std::string> AskUserTool::execute(ToolArgumentDictionary arguments) const {
  // Stays outside the try block so that the message of a failed check reaches the model; inside,
  // the catch would replace it with the general encoding failure.
  const AskUserPendingResponse response = pendingResponse(arguments);
  std::string text;
  try {
    text = response.encoded();
  } catch (const std::exception&) {
    fail("Failed to encode ask_user payload");
  }
  co_return text;
}

// The result carries the encoded question as its content, not an answer. Both the awaiting flag
// and the waiting state are set after execute has succeeded, so a refused call does not leave the
// turn waiting for the user.
platform::async::Task<kit_agent_tool::ToolCallResult> AskUserTool::executeResult(
    ToolArgumentDictionary arguments) const {
  std::string content = co_await execute(std::move(arguments));
  kit_agent_tool::ToolCallResult result{.content = std::move(content)};
  result.awaitingUserResponse = true;
  result.interactionState = kit_agent_tool::ToolCallInteractionState::waiting();
  co_return result;
}

}  // namespace kivo::plugin_ask_user
