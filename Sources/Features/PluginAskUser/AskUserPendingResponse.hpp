#pragma once
// The pending question of the ask_user tool: the one format every reader of a suspended question
// relies on (the question panel, the agent loop's ask-user test and the editor bridge).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::plugin_ask_user {

// One answer choice. Its identity is its label (unique within a question).
struct AskUserOption {
  std::string label;  // button text, and the answer when chosen
  std::optional<std::string> description;
  std::optional<std::string> badge;  // display only, never part of the answer

  // The option with its badge normalised (see normalizedBadge).
  static AskUserOption make(std::string label, std::optional<std::string> description,
                            std::optional<std::string> badge);
  bool operator==(const AskUserOption&) const = default;
};

// White space runs (line breaks included) become one blank, the ends are dropped, and the first
// 16 user-perceived characters stay; absent when nothing is left.
std::optional<std::string> normalizedBadge(std::string_view text);

struct AskUserPendingResponse {
  std::string toolCallId = "ask_user";
  std::string question;
  std::vector<AskUserOption> options;
  std::optional<std::string> mode;  // "yes_no", "choice" or "free_text"
  std::string conversationId;
  std::string verbosity = "standard";

  bool operator==(const AskUserPendingResponse&) const = default;

  // One compact JSON object; an option without description and badge is the bare string of its
  // label, any other an object of "label" and those present. Throws nlohmann's error for text
  // that is not valid UTF-8.
  std::string encoded() const;
  // The payload read back: the first five keys required, "mode" optional, each option an object
  // with a "label" or a bare string. Absent when it is not such an object.
  static std::optional<AskUserPendingResponse> decode(std::string_view payload);
};

}  // namespace kivo::plugin_ask_user
