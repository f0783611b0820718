#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderWebServer/WebRoute.hpp"

// Access rules of the web API. Nothing applies them on its own: a listener or a route calls
// authenticate() itself before it answers.
namespace kivo::provider_web_server {

class WebAPIError;

// The two ways a request carries a credential: a bearer token in "authorization" (an optional
// "bearer " prefix in any letter case) or an API key in "x-api-key". Header keys are looked up
// exactly, case-sensitively.
enum class WebAuthScheme { bearer, apiKey };

inline constexpr std::array<WebAuthScheme, 2> allWebAuthSchemes{WebAuthScheme::bearer, WebAuthScheme::apiKey};

std::string_view toString(WebAuthScheme scheme) noexcept;  // "bearer", "apiKey"
std::optional<WebAuthScheme> webAuthSchemeFromString(std::string_view text) noexcept;
// The trimmed credential the scheme's header carries; none when the header is absent or blank.
std::optional<std::string> credential(WebAuthScheme scheme, const WebFields& headers);

void to_json(platform::json::OrderedJson& value, const WebAuthScheme& scheme);
void to_json(platform::json::Json& value, const WebAuthScheme& scheme);
void from_json(const platform::json::OrderedJson& value, WebAuthScheme& scheme);
void from_json(const platform::json::Json& value, WebAuthScheme& scheme);

// Credentials by scheme. Checks compare in constant time: every stored credential of the scheme is
// compared, whatever the outcome of the others.
struct WebCredentialStore {
  // An empty credential is never stored.
  void add(const std::string& credential, WebAuthScheme scheme);
  // The scheme's set stays, also when it becomes empty.
  void remove(const std::string& credential, WebAuthScheme scheme);
  void removeAll(WebAuthScheme scheme);
  bool contains(std::string_view credential, WebAuthScheme scheme) const;
  bool isEmpty() const;

  std::map<WebAuthScheme, std::set<std::string>> credentials;
};

// Equal byte strings, looking at every byte of equal-length texts whatever they hold.
bool constantTimeEqual(std::string_view lhs, std::string_view rhs) noexcept;

// Which schemes a request's credentials are read from, in order, and whether a request without any
// credential is accepted. A present credential is never accepted without a verifier, also under a
// policy that accepts anonymous requests.
struct WebAuthPolicy {
  using Verifier = std::function<bool(WebAuthScheme, const std::string&)>;

  WebAuthPolicy(std::vector<WebAuthScheme> schemes, bool allowsAnonymous, Verifier verifier = nullptr)
      : schemes(std::move(schemes)), allowsAnonymous(allowsAnonymous), verifier(std::move(verifier)) {}
  // Verified against a copy of the store's credentials taken now.
  WebAuthPolicy(std::vector<WebAuthScheme> schemes, bool allowsAnonymous, const WebCredentialStore& store);

  static WebAuthPolicy bearerRequired() { return {{WebAuthScheme::bearer}, false}; }
  static WebAuthPolicy bearerOptional() { return {{WebAuthScheme::bearer}, true}; }
  static WebAuthPolicy open() { return {{}, true}; }

  // None when the request is accepted; else unauthorized "Missing or invalid credentials".
  std::optional<WebAPIError> authenticate(const WebFields& headers) const;

  std::vector<WebAuthScheme> schemes;
  bool allowsAnonymous;
  Verifier verifier;

  // The verifier takes no part.
  friend bool operator==(const WebAuthPolicy& lhs, const WebAuthPolicy& rhs) {
    return lhs.schemes == rhs.schemes && lhs.allowsAnonymous == rhs.allowsAnonymous;
  }
};

// Which origin a response may name. When credentials are allowed only listed origins are echoed:
// "*" then stands for no origin, since echoing any origin with credentials would let every site
// make credentialed requests.
struct WebCORSPolicy {
  std::vector<std::string> allowedOrigins;
  std::vector<std::string> allowedMethods;
  std::vector<std::string> allowedHeaders;
  bool allowsCredentials = false;
  std::optional<std::int64_t> maxAge;

  std::optional<std::string> allowedOrigin(const std::optional<std::string>& origin) const;

  friend bool operator==(const WebCORSPolicy&, const WebCORSPolicy&) = default;
};

}  // namespace kivo::provider_web_server
