/*
 * Converts between a stored provider configuration and editable text. Model ids become one text
 * field on the way in; on the way out modelIDs splits that text and makeConfiguration matches each
 * id against the stored models, so that attributes the form does not show survive an edit.
 */
#include "PluginLLMProviderSettings/CustomCloudProviderForm.hpp"

#include <map>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_llm_provider_settings {

using plugin_llm_manager::UserDefinedCloudModel;
using plugin_llm_manager::UserDefinedCloudProviderConfiguration;
using platform::unicode::trimWhitespaceAndNewlines;

CustomCloudProviderForm::CustomCloudProviderForm(const UserDefinedCloudProviderConfiguration& configuration)
    : displayName(configuration.displayName),
      description(configuration.description),
      baseURL(configuration.baseURL),
      apiFormat(configuration.apiFormat()),
      websiteURL(configuration.websiteURLString.value_or("")) {
  for (const auto& model : configuration.models) {
    // The break goes between ids, with none at the end: "a" and "b" become "a\nb".
    if (!modelIDsText.empty()) modelIDsText += '\n';
    modelIDsText += model.id;
  }
}

std::vector<std::string> CustomCloudProviderForm::modelIDs() const {
  std::vector<std::string> ids;
  // Takes the half-open range from `from` up to but not including `to`. Dropping blanks makes
  // "a,,b" give just a and b.
  const auto take = [&](std::size_t from, std::size_t to) {
    auto piece = trimWhitespaceAndNewlines(std::string_view(modelIDsText).substr(from, to - from));
    if (!piece.empty()) ids.push_back(std::move(piece));
  };
  std::size_t start = 0;
  for (std::size_t at = 0; at < modelIDsText.size(); ++at) {
    // Scanning bytes works for UTF-8 text, because a comma or line feed byte never occurs inside a
    // multi-byte character.
    const char c = modelIDsText[at];
    // A carriage return and line feed make one line break, which is not a separator.
    const bool separates = c == ',' || (c == '\n' && (at == 0 || modelIDsText[at - 1] != '\r'));
    if (!separates) continue;
    take(start, at);
    start = at + 1;
  }
  // The last piece has no separator after it; without this call "a,b" would give only a.
  take(start, modelIDsText.size());
  return ids;
}

UserDefinedCloudProviderConfiguration CustomCloudProviderForm::makeConfiguration(
    const std::optional<UserDefinedCloudProviderConfiguration>& existing) const {
  std::map<std::string, UserDefinedCloudModel> known;
  if (existing) {
    // If stored models share an id, the last one wins.
    for (const auto& model : existing->models) known.insert_or_assign(model.id, model);
  }
  std::vector<UserDefinedCloudModel> models;
  bool keepsDefault = false;
  for (const auto& id : modelIDs()) {
    if (const auto found = known.find(id); found != known.end()) {
      models.push_back(found->second);
    } else {
      models.push_back(UserDefinedCloudModel{id, id, std::nullopt, false, true});
    }
    keepsDefault = keepsDefault || (existing && existing->defaultModel == id);
  }
  // `existing` is read only when `keepsDefault` is true, which requires it to be present. With
  // default b, the list "a,b" keeps b, "a,c" gives a, and an empty list gives an empty default.
  std::string defaultModel = keepsDefault ? existing->defaultModel : models.empty() ? "" : models.front().id;
  auto website = trimWhitespaceAndNewlines(websiteURL);
  auto id = existing ? existing->id : "user-" + platform::unicode::lowercased(platform::foundation::UUID::random().uuidString());
  return UserDefinedCloudProviderConfiguration::make(
      std::move(id), displayName, description, baseURL, apiFormat, std::move(defaultModel), std::move(models),
      website.empty() ? std::nullopt : std::optional<std::string>(std::move(website)));
}

}  // namespace kivo::plugin_llm_provider_settings
