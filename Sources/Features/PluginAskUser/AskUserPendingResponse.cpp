/*
 * Converts a pending question to and from the JSON text carried in a suspension's payload.
 * encoded() writes the short form for options that have just a label, and decode() accepts both
 * forms, rejecting the whole payload on the first field of the wrong type. Badges pass through
 * normalizedBadge() when an option is built with AskUserOption::make(), which decode() uses for
 * options in object form.
 */
#include "PluginAskUser/AskUserPendingResponse.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_ask_user {

using platform::json::Json;
using platform::json::OrderedJson;

// Walks the text one code point at a time and holds a blank back until a visible character
// follows. For "  Best \n pick " the leading blanks are ignored because joined is empty, the run
// in the middle becomes one blank, and the trailing one is never written: "Best pick".
std::optional<std::string> normalizedBadge(std::string_view text) {
  std::string joined;
  bool pendingBlank = false;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto decoded = platform::unicode::decodeUTF8(text, offset);
    // A decoded length of 0 counts as one byte; otherwise offset would stand still and the loop
    // would not end.
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    if (platform::unicode::isWhitespaceOrNewline(decoded.value)) {
      pendingBlank = !joined.empty();
    } else {
      if (pendingBlank) joined.push_back(' ');
      pendingBlank = false;
      joined.append(text.substr(offset, length));
    }
    offset += length;
  }
  if (joined.empty()) return std::nullopt;
  // Cut after joining, so a run of blanks costs one of the 16 characters. Counting graphemes
  // instead of bytes keeps an emoji sequence or accented letter whole.
  return platform::unicode::graphemePrefix(joined, 16);
}

AskUserOption AskUserOption::make(std::string label, std::optional<std::string> description,
                                  std::optional<std::string> badge) {
  // A badge of blanks alone becomes absent, so an option with no description then encodes as a
  // bare string.
  return AskUserOption{std::move(label), std::move(description), badge ? normalizedBadge(*badge) : std::nullopt};
}

std::string AskUserPendingResponse::encoded() const {
  // OrderedJson keeps keys in insertion order, so the assignments below fix the order of the
  // output.
  OrderedJson options = OrderedJson::array();
  for (const AskUserOption& option : this->options) {
    if (!option.description && !option.badge) {
      options.push_back(option.label);
      continue;
    }
    OrderedJson object = OrderedJson::object();
    object["label"] = option.label;
    if (option.description) object["description"] = *option.description;
    if (option.badge) object["badge"] = *option.badge;
    options.push_back(std::move(object));
  }
  OrderedJson payload = OrderedJson::object();
  payload["toolCallId"] = toolCallId;
  payload["question"] = question;
  payload["options"] = std::move(options);
  // Left out when absent, not written as null; decode() reads both as no mode.
  if (mode) payload["mode"] = *mode;
  payload["conversationId"] = conversationId;
  payload["verbosity"] = verbosity;
  return payload.dump();
}

std::optional<AskUserPendingResponse> AskUserPendingResponse::decode(std::string_view payload) {
  const auto parsed = platform::json::tryParse(payload);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  // Returns a pointer into parsed, valid while that lives, or null when the key is missing or not
  // a string.
  auto text = [&](const char* key) -> const std::string* {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
  };
  const std::string* toolCallId = text("toolCallId");
  const std::string* question = text("question");
  const std::string* conversationId = text("conversationId");
  const std::string* verbosity = text("verbosity");
  const auto options = object.find("options");
  // An empty options array passes, as a free-text question needs none.
  if (!toolCallId || !question || !conversationId || !verbosity || options == object.end() || !options->is_array())
    return std::nullopt;
  AskUserPendingResponse response;
  response.toolCallId = *toolCallId;
  response.question = *question;
  response.conversationId = *conversationId;
  response.verbosity = *verbosity;
  // The text of the mode is not compared with the known values; an unknown one is kept as it is.
  if (const auto mode = object.find("mode"); mode != object.end() && !mode->is_null()) {
    if (!mode->is_string()) return std::nullopt;
    response.mode = mode->get<std::string>();
  }
  for (const Json& element : *options) {
    if (element.is_string()) {
      response.options.push_back(AskUserOption{element.get<std::string>(), std::nullopt, std::nullopt});
      continue;
    }
    if (!element.is_object()) return std::nullopt;
    const auto label = element.find("label");
    if (label == element.end() || !label->is_string()) return std::nullopt;
    // Two levels tell three cases apart: an empty outer optional means the wrong type and rejects
    // the payload, an empty inner one means the key is missing or null, and otherwise the inner
    // one holds the text. A badge of 5 thus fails, while a null badge is just absent.
    auto optional = [&](const char* key) -> std::optional<std::optional<std::string>> {
      const auto found = element.find(key);
      if (found == element.end() || found->is_null()) return std::optional<std::string>();
      if (!found->is_string()) return std::nullopt;
      return std::optional<std::string>(found->get<std::string>());
    };
    const auto description = optional("description");
    const auto badge = optional("badge");
    if (!description || !badge) return std::nullopt;
    response.options.push_back(AskUserOption::make(label->get<std::string>(), *description, *badge));
  }
  return response;
}

}  // namespace kivo::plugin_ask_user
