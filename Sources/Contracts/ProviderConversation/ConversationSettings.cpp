/*
 * Maps four conversation settings to short text tokens and back, and supplies the labels, icons
 * and JSON coding built on them. In the writing direction, toString picks one canonical token, and
 * to_json stores it. In the reading direction, from_json goes through decodeSetting to the
 * setting's own parser, which looks the text up in a token table by way of parseLowercased. The
 * parsers also take aliases, so "build" is read and then written back as "a2". The functions share
 * no mutable state and need no call order.
 */
#include <initializer_list>
#include <utility>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "ProviderConversation/AutomationLevel.hpp"
#include "ProviderConversation/ConversationLanguage.hpp"
#include "ProviderConversation/ReasoningEffort.hpp"
#include "ProviderConversation/ResponseVerbosity.hpp"

namespace kivo::provider_conversation {

namespace {

using platform::json::JsonError;

// A table entry pairs an accepted spelling with its setting, and several spellings may lead to one
// setting. The list owns nothing: a table written in a call lives until that call's expression
// ends, so don't keep it longer.
template <class Setting>
using Tokens = std::initializer_list<std::pair<std::string_view, Setting>>;

// Tokens must be written in lower case, because only the input is lowered: an entry spelled
// "chatGPT" could match nothing. Callers name Setting explicitly, as it can't be deduced from a
// braced table.
template <class Setting>
std::optional<Setting> parseLowercased(std::string_view text, Tokens<Setting> tokens) {
  const std::string lowered = platform::unicode::lowercased(text);
  for (const auto& [token, setting] : tokens) {
    if (token == lowered) return setting;
  }
  // Unknown text gives no value instead of a default, so the caller decides what that means;
  // decodeSetting turns it into an error.
  return std::nullopt;
}

// Strict JSON reading for one setting. BasicJson stands for both nlohmann::json and ordered_json,
// and typeName serves only the error text. Both failures throw before the assignment at the end,
// so the target keeps its old value.
template <class Setting, class BasicJson, class Parse>
void decodeSetting(const BasicJson& value, Setting& setting, Parse parse, const char* typeName) {
  // This check must come before get_ref, which needs a value that really holds a string. A JSON
  // null or a number such as 2 ends here as a type mismatch.
  if (!value.is_string()) {
    throw JsonError(JsonError::Kind::typeMismatch,
                    std::string("expected ") + typeName + " text, found " + std::string(value.type_name()));
  }
  const std::optional<Setting> parsed = parse(value.template get_ref<const std::string&>());
  if (!parsed) {
    throw JsonError(JsonError::Kind::invalidValue, std::string("cannot initialize ") + typeName +
                                                       " from invalid value " + platform::json::dump(value));
  }
  setting = *parsed;
}

// Raises only the bytes a to z: "a2" becomes "A2", the digit passing through. Bytes of multi-byte
// UTF-8 characters lie outside that range and stay intact. The result is a new string, which is
// why the levelCode overloads built on it return std::string and not a view.
std::string upperASCII(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace

// Defines the JSON coding of a setting from its toString and its lenient parser.
#define KIVO_CONVERSATION_SETTING_JSON(Type, parse)                                                           \
  void to_json(nlohmann::json& value, Type setting) { value = std::string(toString(setting)); }               \
  void to_json(nlohmann::ordered_json& value, Type setting) { value = std::string(toString(setting)); }       \
  void from_json(const nlohmann::json& value, Type& setting) { decodeSetting(value, setting, parse, #Type); } \
  void from_json(const nlohmann::ordered_json& value, Type& setting) { decodeSetting(value, setting, parse, #Type); }

// Automation level

std::string_view toString(AutomationLevel level) noexcept {
  // The switch has no default label, so a compiler can warn when a new enumerator lacks a case.
  // The return after it catches a value outside the enumerators, for instance one cast from an
  // integer, and treats it as build; displayName, iconName and description fall back to build too,
  // so keep the four in step.
  switch (level) {
    case AutomationLevel::chat:
      return "a1";
    case AutomationLevel::build:
      return "a2";
    case AutomationLevel::autonomous:
      return "a3";
  }
  return "a2";
}

// Takes both the stored token and the plain name in any case: "A3" and "Autonomous" both give
// autonomous. Every token that toString returns has to stay in this table, or JSON already written
// could no longer be read.
std::optional<AutomationLevel> automationLevelFromString(std::string_view text) {
  return parseLowercased<AutomationLevel>(text, {{"a1", AutomationLevel::chat},
                                                 {"chat", AutomationLevel::chat},
                                                 {"a2", AutomationLevel::build},
                                                 {"build", AutomationLevel::build},
                                                 {"a3", AutomationLevel::autonomous},
                                                 {"autonomous", AutomationLevel::autonomous}});
}

// Derived from the stored token, a2 giving "A2", so a changed token changes this label as well.
std::string levelCode(AutomationLevel level) { return upperASCII(toString(level)); }

std::string_view displayName(AutomationLevel level) noexcept {
  switch (level) {
    case AutomationLevel::chat:
      return "对话";
    case AutomationLevel::build:
      return "构建";
    case AutomationLevel::autonomous:
      return "自主";
  }
  return "构建";
}

std::string_view iconName(AutomationLevel level) noexcept {
  switch (level) {
    case AutomationLevel::chat:
      return "bubble.left.and.bubble.right";
    case AutomationLevel::build:
      return "hammer.fill";
    case AutomationLevel::autonomous:
      return "bolt.shield.fill";
  }
  return "hammer.fill";
}

std::string_view description(AutomationLevel level) noexcept {
  switch (level) {
    case AutomationLevel::chat:
      return "只进行对话，不执行任何工具";
    case AutomationLevel::build:
      return "可以执行工具，高风险需要确认";
    case AutomationLevel::autonomous:
      return "可以自主执行工具，持续推进任务";
  }
  return "可以执行工具，高风险需要确认";
}

// Tells chat from the rest and no more: build and autonomous both give true, so whether a risky
// tool needs confirmation can't be read from this result.
bool allowsTools(AutomationLevel level) noexcept { return level != AutomationLevel::chat; }

KIVO_CONVERSATION_SETTING_JSON(AutomationLevel, automationLevelFromString)

// Reasoning effort

std::string_view toString(ReasoningEffort effort) noexcept {
  switch (effort) {
    case ReasoningEffort::low:
      return "low";
    case ReasoningEffort::medium:
      return "medium";
    case ReasoningEffort::high:
      return "high";
    case ReasoningEffort::xhigh:
      return "xhigh";
    case ReasoningEffort::max:
      return "max";
  }
  return "high";
}

// These five words have no aliases. The label "MED" from levelCode is lowered to "med", which
// matches nothing, so store toString's text and not the label.
std::optional<ReasoningEffort> reasoningEffortFromString(std::string_view text) {
  return parseLowercased<ReasoningEffort>(text, {{"low", ReasoningEffort::low},
                                                 {"medium", ReasoningEffort::medium},
                                                 {"high", ReasoningEffort::high},
                                                 {"xhigh", ReasoningEffort::xhigh},
                                                 {"max", ReasoningEffort::max}});
}

// Spelled out case by case instead of upper-casing toString, because medium is shortened to "MED".
// The views point at literals, so they stay valid for the whole run.
std::string_view levelCode(ReasoningEffort effort) noexcept {
  switch (effort) {
    case ReasoningEffort::low:
      return "LOW";
    case ReasoningEffort::medium:
      return "MED";
    case ReasoningEffort::high:
      return "HIGH";
    case ReasoningEffort::xhigh:
      return "XHIGH";
    case ReasoningEffort::max:
      return "MAX";
  }
  return "HIGH";
}

std::string_view shortLabel(ReasoningEffort effort) noexcept { return levelCode(effort); }

std::string_view iconName(ReasoningEffort effort) noexcept {
  switch (effort) {
    case ReasoningEffort::low:
      return "gauge.low";
    case ReasoningEffort::medium:
      return "gauge.with.needle";
    case ReasoningEffort::high:
      return "gauge.medium";
    case ReasoningEffort::xhigh:
      return "gauge.high";
    case ReasoningEffort::max:
      return "flame.fill";
  }
  return "gauge.medium";
}

// A second name for iconName; forwarding keeps the two from drifting apart when an icon changes.
std::string_view symbolName(ReasoningEffort effort) noexcept { return iconName(effort); }

KIVO_CONVERSATION_SETTING_JSON(ReasoningEffort, reasoningEffortFromString)

// Response verbosity

std::string_view toString(ResponseVerbosity verbosity) noexcept {
  switch (verbosity) {
    case ResponseVerbosity::brief:
      return "v1";
    case ResponseVerbosity::standard:
      return "v2";
    case ResponseVerbosity::detailed:
      return "v3";
    case ResponseVerbosity::dovuv:
      return "v4";
    case ResponseVerbosity::chatGPT:
      return "v5";
    case ResponseVerbosity::standardNoHeader:
      return "v6";
  }
  return "v2";
}

std::string_view code(ResponseVerbosity verbosity) noexcept { return toString(verbosity); }

// Three spellings can lead to one setting: "v2", "standard" and "normal" all give standard, and
// all are written back as "v2". "chatgpt" is in lower case here although the enumerator is not,
// since the comparison is made against lowered text.
std::optional<ResponseVerbosity> responseVerbosityFromString(std::string_view text) {
  return parseLowercased<ResponseVerbosity>(text, {{"v1", ResponseVerbosity::brief},
                                                   {"brief", ResponseVerbosity::brief},
                                                   {"v2", ResponseVerbosity::standard},
                                                   {"standard", ResponseVerbosity::standard},
                                                   {"normal", ResponseVerbosity::standard},
                                                   {"v3", ResponseVerbosity::detailed},
                                                   {"detailed", ResponseVerbosity::detailed},
                                                   {"v4", ResponseVerbosity::dovuv},
                                                   {"dovuv", ResponseVerbosity::dovuv},
                                                   {"v5", ResponseVerbosity::chatGPT},
                                                   {"chatgpt", ResponseVerbosity::chatGPT},
                                                   {"v6", ResponseVerbosity::standardNoHeader},
                                                   {"noheader", ResponseVerbosity::standardNoHeader},
                                                   {"standard-no-header", ResponseVerbosity::standardNoHeader}});
}

// Upper-cases the token, v6 giving "V6"; badge passes the same text on.
std::string levelCode(ResponseVerbosity verbosity) { return upperASCII(toString(verbosity)); }

std::string badge(ResponseVerbosity verbosity) { return levelCode(verbosity); }

std::string_view iconName(ResponseVerbosity verbosity) noexcept {
  switch (verbosity) {
    case ResponseVerbosity::brief:
      return "checkmark.circle";
    case ResponseVerbosity::standard:
      return "text.justify.left";
    case ResponseVerbosity::detailed:
      return "doc.richtext";
    case ResponseVerbosity::dovuv:
      return "bubble.left.and.bubble.right";
    case ResponseVerbosity::chatGPT:
      return "message";
    case ResponseVerbosity::standardNoHeader:
      return "doc.plaintext";
  }
  return "text.justify.left";
}

std::string_view symbolName(ResponseVerbosity verbosity) noexcept { return iconName(verbosity); }

KIVO_CONVERSATION_SETTING_JSON(ResponseVerbosity, responseVerbosityFromString)

// Conversation language

std::string_view toString(ConversationLanguage language) noexcept {
  // The test names only English, so whatever else the value holds comes out as "zh". shortCode and
  // displayName branch the same way: a third language would need a case in all three, and no
  // compiler warning would point to them.
  return language == ConversationLanguage::english ? "en" : "zh";
}

// "cn" is accepted as input only; it reads as chinese and is written back as "zh".
std::optional<ConversationLanguage> conversationLanguageFromString(std::string_view text) {
  return parseLowercased<ConversationLanguage>(text, {{"zh", ConversationLanguage::chinese},
                                                      {"chinese", ConversationLanguage::chinese},
                                                      {"cn", ConversationLanguage::chinese},
                                                      {"en", ConversationLanguage::english},
                                                      {"english", ConversationLanguage::english}});
}

std::string_view shortCode(ConversationLanguage language) noexcept {
  return language == ConversationLanguage::english ? "EN" : "中";
}

std::string_view displayName(ConversationLanguage language) noexcept {
  return language == ConversationLanguage::english ? "English" : "中文";
}

// The parameter is unnamed because the icon doesn't depend on the language.
std::string_view iconName(ConversationLanguage) noexcept { return "character.book.closed"; }

KIVO_CONVERSATION_SETTING_JSON(ConversationLanguage, conversationLanguageFromString)

}  // namespace kivo::provider_conversation
