#pragma once

#include <optional>
#include <string>

#include "Platform/Defaults/DefaultsValue.hpp"

namespace kivo::platform::defaults {

// The domain whose settings every application of the user sees (the interface style among them).
inline constexpr const char* globalDomain = "NSGlobalDomain";

// The dictionary a domain keeps in its file (where UserDefaults keeps it), read from the file now.
// None when the file is missing or unreadable, is no property list, or its root is no dictionary;
// none also for a domain name UserDefaults refuses. Reading never changes the file.
std::optional<DefaultsDictionary> persistentDomain(const std::string& domain);

}  // namespace kivo::platform::defaults
