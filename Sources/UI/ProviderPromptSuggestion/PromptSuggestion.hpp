#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kivo::provider_prompt_suggestion {

// What running a suggestion does: before sending its prompt (activate an activity-bar item and a
// rail tab, or a rail tab alone) or instead of sending it (open a settings entry, pick a project
// folder).
struct PromptSuggestionAction {
  struct ActivatePluginEntry {
    std::string activityBarItemID;
    std::string railTabID;
    friend bool operator==(const ActivatePluginEntry&, const ActivatePluginEntry&) = default;
  };
  struct ActivateRailTab {
    std::string id;
    friend bool operator==(const ActivateRailTab&, const ActivateRailTab&) = default;
  };
  struct OpenSettingsTab {
    std::string entryID;
    friend bool operator==(const OpenSettingsTab&, const OpenSettingsTab&) = default;
  };
  struct PickProjectFolder {
    friend bool operator==(const PickProjectFolder&, const PickProjectFolder&) = default;
  };

  std::variant<ActivatePluginEntry, ActivateRailTab, OpenSettingsTab, PickProjectFolder> value;

  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value);
  }

  friend bool operator==(const PromptSuggestionAction&, const PromptSuggestionAction&) = default;
};

// When a suggestion is meant to be offered, relative to an open project.
enum class PromptSuggestionVisibility { always, onlyWithProject, onlyWithoutProject };

enum class PromptSuggestionStyle { standard, additive };

// Where a suggestion is meant to be offered: in one chat context, in the launcher and one context,
// everywhere, or in the launcher only.
struct PromptSuggestionScope {
  enum class Kind { context, launcherAndContext, global, launcher };

  static PromptSuggestionScope context(std::string contextID) { return {Kind::context, std::move(contextID)}; }
  static PromptSuggestionScope launcherAndContext(std::string contextID) {
    return {Kind::launcherAndContext, std::move(contextID)};
  }
  static PromptSuggestionScope global() { return {Kind::global, std::nullopt}; }
  static PromptSuggestionScope launcher() { return {Kind::launcher, std::nullopt}; }

  Kind kind = Kind::global;
  // The chat context's id of the two context kinds.
  std::optional<std::string> contextID{};

  friend bool operator==(const PromptSuggestionScope&, const PromptSuggestionScope&) = default;
};

// A short, titled entry the chat column can offer. Equal when every field is.
struct PromptSuggestion {
  // No prompt: the title is sent. The owning plugin and its enable requirement are set afterwards.
  PromptSuggestion(std::string id, std::string title, std::optional<std::string> prompt, std::int64_t order,
                   std::optional<std::string> systemImage, std::optional<PromptSuggestionAction> action,
                   PromptSuggestionVisibility visibility, PromptSuggestionStyle style, PromptSuggestionScope scope)
      : id(std::move(id)),
        title(std::move(title)),
        prompt(prompt ? std::move(*prompt) : this->title),
        order(order),
        systemImage(std::move(systemImage)),
        action(std::move(action)),
        visibility(visibility),
        style(style),
        scope(std::move(scope)) {}

  std::string id;
  std::string title;
  std::string prompt;
  // Ascending; equal orders in the order of their latest registration.
  std::int64_t order;
  std::optional<std::string> systemImage;
  std::optional<PromptSuggestionAction> action;
  PromptSuggestionVisibility visibility;
  PromptSuggestionStyle style;
  PromptSuggestionScope scope;
  std::optional<std::string> pluginID{};
  // The owning plugin is enabled before the suggestion runs.
  bool requiresEnable = false;

  friend bool operator==(const PromptSuggestion&, const PromptSuggestion&) = default;
};

}  // namespace kivo::provider_prompt_suggestion
