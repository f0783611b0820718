#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::kivo_factory {

// The host module's resource folder "KivoFactory_KivoFactory.bundle", looked for once per process
// in the executable's "Resources" folder and then beside the executable. When neither exists the
// first location is returned all the same: lookups in it then give every key back as its own text.
const std::filesystem::path& kivoFactoryResourceBundle();

// The text of `key` in the module's default string table for the current locale.
std::string kivoFactoryLocalizedString(std::string_view key);

}  // namespace kivo::kivo_factory
