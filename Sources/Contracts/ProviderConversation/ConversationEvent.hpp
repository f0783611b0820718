#pragma once

#include <optional>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_conversation {

// What conversation observers receive. `conversationID` is the payload: always present for
// created, deleted, updated, markedActive and providerChanged; the new selection (absent: none)
// for selected; the conversation, or absent for the global value, for the four preference events;
// absent for listChanged. Equal when the case and the payload are.
struct ConversationEvent {
  enum class Kind {
    created,            // a conversation without a parent was created and listed
    selected,           // the selection changed
    deleted,            // a conversation was deleted (once per conversation of a clean-up)
    updated,            // its summary changed, such as its title
    markedActive,       // its last-message time was set
    providerChanged,    // its model id was set
    verbosityChanged,   // a verbosity was set
    reasoningChanged,   // a reasoning effort was set or removed
    automationChanged,  // an automation level was set
    languageChanged,    // a language was set
    listChanged,        // the list as a whole changed (persistent manager only)
  };

  Kind kind = Kind::listChanged;
  std::optional<platform::foundation::UUID> conversationID{};

  using UUID = platform::foundation::UUID;
  static ConversationEvent created(UUID id) { return {Kind::created, id}; }
  static ConversationEvent selected(std::optional<UUID> id) { return {Kind::selected, id}; }
  static ConversationEvent deleted(UUID id) { return {Kind::deleted, id}; }
  static ConversationEvent updated(UUID id) { return {Kind::updated, id}; }
  static ConversationEvent markedActive(UUID id) { return {Kind::markedActive, id}; }
  static ConversationEvent providerChanged(UUID id) { return {Kind::providerChanged, id}; }
  static ConversationEvent verbosityChanged(std::optional<UUID> id) { return {Kind::verbosityChanged, id}; }
  static ConversationEvent reasoningChanged(std::optional<UUID> id) { return {Kind::reasoningChanged, id}; }
  static ConversationEvent automationChanged(std::optional<UUID> id) { return {Kind::automationChanged, id}; }
  static ConversationEvent languageChanged(std::optional<UUID> id) { return {Kind::languageChanged, id}; }
  static ConversationEvent listChanged() { return {Kind::listChanged, std::nullopt}; }

  friend bool operator==(const ConversationEvent&, const ConversationEvent&) = default;
};

// Whether an event can change the model in effect for the selected conversation: a conversation
// came or went, the selection or a summary changed, a model id was set, or the list was replaced.
constexpr bool canChangeModelInEffect(ConversationEvent::Kind kind) noexcept {
  switch (kind) {
    case ConversationEvent::Kind::created:
    case ConversationEvent::Kind::selected:
    case ConversationEvent::Kind::deleted:
    case ConversationEvent::Kind::updated:
    case ConversationEvent::Kind::providerChanged:
    case ConversationEvent::Kind::listChanged:
      return true;
    case ConversationEvent::Kind::markedActive:
    case ConversationEvent::Kind::verbosityChanged:
    case ConversationEvent::Kind::reasoningChanged:
    case ConversationEvent::Kind::automationChanged:
    case ConversationEvent::Kind::languageChanged:
      break;
  }
  return false;
}

}  // namespace kivo::provider_conversation
