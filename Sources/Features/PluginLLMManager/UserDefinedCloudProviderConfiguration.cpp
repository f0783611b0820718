/*
 * Checks user-defined providers and converts them to and from their JSON file form. validated() is
 * the gate for user input: it trims, rejects with a typed error and repairs what can be repaired.
 * encodeList and decodeList only change the form and do not call it, so a decoded list can hold
 * values that validated() would refuse. URLOrigin supplies the test for a usable base URL and a
 * normalised form in which two URLs can be compared.
 */
#include "PluginLLMManager/UserDefinedCloudProviderConfiguration.hpp"

#include <boost/url/parse.hpp>
#include <set>

#include "Platform/Http/LoopbackHost.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_llm_manager {

using kit_llm::LLMProviderAPIFormat;
using platform::unicode::trimWhitespaceAndNewlines;

// The keys must match those read by decode and stay stable, since existing files use them.
platform::json::Json UserDefinedCloudModel::encoded() const {
  platform::json::Json object{
      {"id", id}, {"displayName", displayName}, {"supportsVision", supportsVision}, {"supportsTools", supportsTools}};
  platform::json::setOptional(object, "contextWindowSize", contextWindowSize);
  return object;
}

// The values are placed by position, in the order of the struct's fields. The two flags at the end
// have the same type, so swapping them would compile and silently exchange vision and tools.
UserDefinedCloudModel UserDefinedCloudModel::decode(const platform::json::Json& object) {
  using platform::json::require;
  return {require<std::string>(object, "id"), require<std::string>(object, "displayName"),
          platform::json::getOptional<std::int64_t>(object, "contextWindowSize"), require<bool>(object, "supportsVision"),
          require<bool>(object, "supportsTools")};
}

// Returns string literals, which live as long as the program, so the pointer stays valid after the
// error object is gone.
const char* UserDefinedCloudProviderError::what() const noexcept {
  switch (kind_) {
    case Kind::missingDisplayName:
      return "请输入供应商名称。";
    case Kind::invalidBaseURL:
      return "请输入有效的 HTTP/HTTPS API 地址。";
    case Kind::missingModel:
      return "请至少添加一个模型。";
    case Kind::duplicateModel:
      return "模型 ID 不能为空且不能重复。";
    case Kind::persistenceFailed:
      return "供应商配置保存失败。";
  }
  // Reached only by a value outside the enumerators; without it the function could end without a
  // result.
  return "供应商配置保存失败。";
}

std::optional<URLOrigin> URLOrigin::parse(std::string_view url) {
  // This grammar requires a scheme, so a bare host name or a relative path is refused here.
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  const auto scheme = platform::unicode::lowercasedASCII(parsed->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // Text such as "http:path" has a valid scheme but names no host.
  if (!parsed->has_authority()) return std::nullopt;
  // The address form of the host leaves out the brackets of an IPv6 literal.
  std::string host = platform::unicode::lowercasedASCII(parsed->encoded_host_address());
  if (host.empty()) return std::nullopt;
  std::uint16_t port = scheme == "https" ? 443 : 80;
  if (parsed->has_port() && !parsed->port().empty()) port = parsed->port_number();
  return URLOrigin{scheme, std::move(host), port};
}

bool URLOrigin::isLoopback() const { return platform::http::isLoopbackHost(host); }

// Filled by position, so the order must follow the struct's fields; several neighbours are strings
// and a swap would still compile.
UserDefinedCloudProviderConfiguration UserDefinedCloudProviderConfiguration::make(
    std::string id, std::string displayName, std::string description, std::string baseURL,
    LLMProviderAPIFormat apiFormat, std::string defaultModel, std::vector<UserDefinedCloudModel> models,
    std::optional<std::string> websiteURLString) {
  return {std::move(id),
          std::move(displayName),
          std::move(description),
          std::move(baseURL),
          std::string(kit_llm::toString(apiFormat)),
          std::move(defaultModel),
          std::move(models),
          std::move(websiteURLString)};
}

// The fallback applies only on reading. The raw value stays as stored, so an unknown format
// survives being saved again.
LLMProviderAPIFormat UserDefinedCloudProviderConfiguration::apiFormat() const {
  return kit_llm::llmProviderAPIFormatFromString(apiFormatRawValue).value_or(LLMProviderAPIFormat::openAI);
}

// A URI reference may be relative, so this checks the syntax only and does not promise a scheme.
// The text is returned as written, not trimmed.
std::optional<std::string> UserDefinedCloudProviderConfiguration::websiteURL() const {
  if (!websiteURLString || websiteURLString->empty()) return std::nullopt;
  if (!boost::urls::parse_uri_reference(*websiteURLString)) return std::nullopt;
  return websiteURLString;
}

// The id is part of the account name, so a configuration with a new id would no longer find the
// key saved under the old one.
std::string UserDefinedCloudProviderConfiguration::apiKeyStorageKey() const {
  return std::string(apiKeyStorageKeyPrefix) + id;
}

// Works on a copy and throws at the first failed check, so the caller's configuration is unchanged
// either way.
UserDefinedCloudProviderConfiguration UserDefinedCloudProviderConfiguration::validated() const {
  using Kind = UserDefinedCloudProviderError::Kind;
  auto normalised = *this;
  normalised.displayName = trimWhitespaceAndNewlines(displayName);
  normalised.baseURL = trimWhitespaceAndNewlines(baseURL);
  const std::string trimmedDefault = trimWhitespaceAndNewlines(defaultModel);

  // An empty id shares the error of a blank name. The trimmed name is tested, so a name of spaces
  // is refused.
  if (id.empty() || normalised.displayName.empty()) throw UserDefinedCloudProviderError(Kind::missingDisplayName);
  if (!URLOrigin::parse(normalised.baseURL)) throw UserDefinedCloudProviderError(Kind::invalidBaseURL);
  if (models.empty()) throw UserDefinedCloudProviderError(Kind::missingModel);
  std::set<std::string> seen;
  for (const auto& model : models) {
    // Trimming serves only the blank test; ids are compared and kept exactly as written, since
    // they are sent to the service. The insert reports false for an id already seen.
    if (trimWhitespaceAndNewlines(model.id).empty() || !seen.insert(model.id).second) {
      throw UserDefinedCloudProviderError(Kind::duplicateModel);
    }
  }

  // With models "a" and "b", a default of " b " becomes "b" and an unknown "c" becomes "a".
  // front() relies on the check above that the list is not empty.
  normalised.defaultModel = seen.contains(trimmedDefault) ? trimmedDefault : models.front().id;
  const bool responses = apiFormatRawValue == "responses";
  // Runs after all checks and changes only the copy: a window of 0 becomes absent, and the
  // responses format turns tools off.
  for (auto& model : normalised.models) {
    if (model.contextWindowSize && *model.contextWindowSize < 1) model.contextWindowSize.reset();
    if (responses) model.supportsTools = false;
  }
  return normalised;
}

// The order of configurations and of their models is kept, as both are JSON arrays.
std::string UserDefinedCloudProviderConfiguration::encodeList(
    const std::vector<UserDefinedCloudProviderConfiguration>& list) {
  using platform::json::Json;
  Json array = Json::array();
  for (const auto& configuration : list) {
    Json models = Json::array();
    for (const auto& model : configuration.models) models.push_back(model.encoded());
    Json object{{"id", configuration.id},
                {"displayName", configuration.displayName},
                {"description", configuration.description},
                {"baseURL", configuration.baseURL},
                {"apiFormatRawValue", configuration.apiFormatRawValue},
                {"defaultModel", configuration.defaultModel},
                {"models", std::move(models)}};
    platform::json::setOptional(object, "websiteURLString", configuration.websiteURLString);
    array.push_back(std::move(object));
  }
  // Sorted keys make the text depend only on the content, so an unchanged list gives the same
  // file.
  return platform::json::dump(array, {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true});
}

// All or nothing: one bad entry makes the whole result absent, so a caller does not receive a
// shortened list. An empty array is valid and gives an empty list, which differs from absent.
std::optional<std::vector<UserDefinedCloudProviderConfiguration>> UserDefinedCloudProviderConfiguration::decodeList(
    std::string_view text) {
  using platform::json::getOptional;
  using platform::json::require;
  try {
    const auto document = platform::json::parse(text);
    if (!document.is_array()) return std::nullopt;
    std::vector<UserDefinedCloudProviderConfiguration> list;
    for (const auto& object : document) {
      UserDefinedCloudProviderConfiguration configuration;
      configuration.id = require<std::string>(object, "id");
      configuration.displayName = require<std::string>(object, "displayName");
      configuration.description = require<std::string>(object, "description");
      configuration.baseURL = require<std::string>(object, "baseURL");
      configuration.apiFormatRawValue = require<std::string>(object, "apiFormatRawValue");
      configuration.defaultModel = require<std::string>(object, "defaultModel");
      configuration.websiteURLString = getOptional<std::string>(object, "websiteURLString");
      // Looked up by hand because it is an array, not a plain value; a missing member and one of
      // another type, null included, both end the decoding.
      const auto* models = platform::json::detail::findMember(object, "models");
      if (models == nullptr || !models->is_array()) return std::nullopt;
      for (const auto& entry : *models) configuration.models.push_back(UserDefinedCloudModel::decode(entry));
      list.push_back(std::move(configuration));
    }
    return list;
  } catch (const std::exception&) {
    // Failures of the parser, of a required field and of a model's decode all arrive here and
    // become the same absent result.
    return std::nullopt;
  }
}

}  // namespace kivo::plugin_llm_manager
