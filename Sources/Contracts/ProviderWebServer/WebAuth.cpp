/*
 * Decides whether a request's credentials are accepted and which origin a response may name. A
 * policy first collects the credentials its schemes find in the headers, then asks its verifier
 * about each in scheme order until one passes. A policy made from a credential store verifies
 * against a private copy of it.
 */
#include "ProviderWebServer/WebAuth.hpp"

#include <algorithm>
#include <memory>

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderWebServer/WebAPIError.hpp"

namespace kivo::provider_web_server {

namespace {

constexpr std::string_view invalidCredentialsMessage = "Missing or invalid credentials";
// Lower case, because the text is lowercased before the comparison; the trailing space keeps a
// token that merely begins with "bearer" whole.
constexpr std::string_view bearerPrefix = "bearer ";

bool startsWithBearerWord(std::string_view text) {
  // substr stops at the end of a shorter text, which then simply compares unequal.
  return platform::unicode::lowercasedASCII(text.substr(0, bearerPrefix.size())) == bearerPrefix;
}

std::string_view headerKey(WebAuthScheme scheme) {
  return scheme == WebAuthScheme::bearer ? "authorization" : "x-api-key";
}

}  // namespace

std::string_view toString(WebAuthScheme scheme) noexcept {
  return scheme == WebAuthScheme::bearer ? "bearer" : "apiKey";
}

std::optional<WebAuthScheme> webAuthSchemeFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allWebAuthSchemes, text);
}

KIVO_JSON_RAW_VALUE_CODING(WebAuthScheme, webAuthSchemeFromString)

std::optional<std::string> credential(WebAuthScheme scheme, const WebFields& headers) {
  const auto found = headers.find(std::string(headerKey(scheme)));
  if (found == headers.end()) return std::nullopt;
  std::string value = platform::unicode::trimWhitespace(found->second);
  if (value.empty()) return std::nullopt;
  if (scheme == WebAuthScheme::bearer && startsWithBearerWord(value)) {
    // Trimmed a second time for extra blanks after the prefix: "Bearer   abc" gives "abc". A
    // bearer value without the prefix is returned as it stands.
    value = platform::unicode::trimWhitespace(std::string_view(value).substr(bearerPrefix.size()));
  }
  return value;
}

bool constantTimeEqual(std::string_view lhs, std::string_view rhs) noexcept {
  if (lhs.size() != rhs.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t index = 0; index < lhs.size(); ++index) {
    // Differing bits are gathered instead of returning at the first mismatch, and volatile keeps
    // the compiler from shortening the loop. One unequal pair leaves difference nonzero for good.
    difference = difference | static_cast<unsigned char>(lhs[index] ^ rhs[index]);
  }
  return difference == 0;
}

void WebCredentialStore::add(const std::string& credential, WebAuthScheme scheme) {
  if (!credential.empty()) credentials[scheme].insert(credential);
}

void WebCredentialStore::remove(const std::string& credential, WebAuthScheme scheme) {
  if (const auto found = credentials.find(scheme); found != credentials.end()) found->second.erase(credential);
}

// Creates an empty set when the scheme had none, so emptiness has to be judged by the sets and not
// by the map.
void WebCredentialStore::removeAll(WebAuthScheme scheme) { credentials[scheme].clear(); }

bool WebCredentialStore::contains(std::string_view credential, WebAuthScheme scheme) const {
  const auto found = credentials.find(scheme);
  if (found == credentials.end()) return false;
  bool matched = false;
  // The comparison stands left of the || on purpose: the other way round, it would be skipped once
  // a match was found.
  for (const std::string& stored : found->second) matched = constantTimeEqual(stored, credential) || matched;
  return matched;
}

bool WebCredentialStore::isEmpty() const {
  return std::all_of(credentials.begin(), credentials.end(), [](const auto& entry) { return entry.second.empty(); });
}

WebAuthPolicy::WebAuthPolicy(std::vector<WebAuthScheme> schemes, bool allowsAnonymous, const WebCredentialStore& store)
    : schemes(std::move(schemes)), allowsAnonymous(allowsAnonymous) {
  // Shared, so copies of the policy use one snapshot. Credentials added to or removed from the
  // store later have no effect on it.
  auto snapshot = std::make_shared<const WebCredentialStore>(store);
  verifier = [snapshot](WebAuthScheme scheme, const std::string& credential) {
    return snapshot->contains(credential, scheme);
  };
}

std::optional<WebAPIError> WebAuthPolicy::authenticate(const WebFields& headers) const {
  std::map<WebAuthScheme, std::string> found;
  for (WebAuthScheme scheme : schemes) {
    if (auto value = credential(scheme, headers)) found.insert_or_assign(scheme, std::move(*value));
  }
  if (found.empty()) {
    // Reached only when no listed scheme found a credential. Under bearerOptional a request
    // without a token passes, but one with a wrong token is refused below; an API key there counts
    // as no credential.
    if (allowsAnonymous) return std::nullopt;
    return WebAPIError::unauthorized(std::string(invalidCredentialsMessage));
  }
  for (WebAuthScheme scheme : schemes) {
    const auto entry = found.find(scheme);
    // One verified credential is enough, even if another was refused. The null check comes first
    // because calling an empty std::function throws.
    if (entry != found.end() && verifier && verifier(scheme, entry->second)) return std::nullopt;
  }
  return WebAPIError::unauthorized(std::string(invalidCredentialsMessage));
}

std::optional<std::string> WebCORSPolicy::allowedOrigin(const std::optional<std::string>& origin) const {
  if (!origin || origin->empty()) return std::nullopt;
  const auto listed = [&](std::string_view text) {
    return std::find(allowedOrigins.begin(), allowedOrigins.end(), text) != allowedOrigins.end();
  };
  // The wildcard is tried before the exact origin, so a list holding both answers "*" when
  // credentials are not allowed.
  if (!allowsCredentials && listed("*")) return std::string("*");
  if (listed(*origin)) return origin;
  return std::nullopt;
}

}  // namespace kivo::provider_web_server
