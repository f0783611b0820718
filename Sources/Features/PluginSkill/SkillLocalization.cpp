/*
 * Looks a key up in the string table of the bundle that the built-in skill catalog names.
 */
#include "PluginSkill/SkillLocalization.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "PluginSkill/SkillSources.hpp"

namespace kivo::plugin_skill {

std::string localizedSkillString(std::string_view key) {
  return localization_kit::KivoLocalization::moduleString(key, BuiltinSkillCatalog::bundleName);
}

}  // namespace kivo::plugin_skill
