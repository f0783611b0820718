#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_idle_time {

// What the user did. The raw value of each kind is its case name.
enum class IdleActivityKind { appBecameActive, editorInput, fileSave, terminalCommandStarted, agentMessageSent, projectChanged };

inline constexpr std::array allIdleActivityKinds{
    IdleActivityKind::appBecameActive,        IdleActivityKind::editorInput,      IdleActivityKind::fileSave,
    IdleActivityKind::terminalCommandStarted, IdleActivityKind::agentMessageSent, IdleActivityKind::projectChanged};

std::string_view toString(IdleActivityKind kind) noexcept;
std::optional<IdleActivityKind> idleActivityKindFromString(std::string_view text) noexcept;

// How much one event of the kind counts in the activity scores of the rest-window inference.
double weight(IdleActivityKind kind) noexcept;
// The idle-time service records the kind again only when at least this many seconds have passed
// since it last recorded it.
double minimumRecordingInterval(IdleActivityKind kind) noexcept;

// One recorded activity. JSON: {"id": upper-case UUID (read in either case), "kind": raw value,
// "timestamp": ISO 8601 in UTC with whole seconds}; every key required.
struct IdleActivityEvent {
  platform::foundation::UUID id;
  platform::foundation::Date timestamp;
  IdleActivityKind kind = IdleActivityKind::appBecameActive;

  bool operator==(const IdleActivityEvent&) const = default;
};

void to_json(nlohmann::json& value, const IdleActivityKind& kind);
void from_json(const nlohmann::json& value, IdleActivityKind& kind);
void to_json(nlohmann::json& value, const IdleActivityEvent& event);
void from_json(const nlohmann::json& value, IdleActivityEvent& event);

}  // namespace kivo::provider_idle_time
