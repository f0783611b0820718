#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProviderWebServer/WebAPIError.hpp"
#include "ProviderWebServer/WebAuth.hpp"

namespace kivo::provider_web_server {
namespace {

const std::optional<WebAPIError> accepted = std::nullopt;
const WebAPIError refused = WebAPIError::unauthorized("Missing or invalid credentials");

TEST(WebAuthTests, CredentialsAreReadFromTheExactHeaderKeysAndTrimmed) {
  const struct {
    WebAuthScheme scheme;
    WebFields headers;
    std::optional<std::string> credential;
  } cases[] = {
      {WebAuthScheme::bearer, {{"authorization", "Bearer    tok"}}, "tok"},
      {WebAuthScheme::bearer, {{"authorization", "BEARER tok "}}, "tok"},
      {WebAuthScheme::bearer, {{"authorization", "tok"}}, "tok"},
      {WebAuthScheme::bearer, {{"authorization", "   "}}, std::nullopt},
      {WebAuthScheme::bearer, {{"Authorization", "Bearer tok"}}, std::nullopt},
      {WebAuthScheme::bearer, {{"authorization", "Bearertok"}}, "Bearertok"},
      {WebAuthScheme::apiKey, {{"x-api-key", " \t key\u00A0"}}, "key"},
      {WebAuthScheme::apiKey, {{"x-api-key", "\nkey"}}, "\nkey"},
      {WebAuthScheme::apiKey, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(credential(c.scheme, c.headers), c.credential);
  EXPECT_EQ(webAuthSchemeFromString("apiKey"), WebAuthScheme::apiKey);
  EXPECT_EQ(webAuthSchemeFromString("apikey"), std::nullopt);
}

TEST(WebAuthTests, PresetsAcceptOnlyWhatTheyCanVerify) {
  const WebFields none;
  const WebFields token{{"authorization", "Bearer tok"}};
  EXPECT_EQ(WebAuthPolicy::open().authenticate(token), accepted);
  EXPECT_EQ(WebAuthPolicy::open().authenticate(none), accepted);
  EXPECT_EQ(WebAuthPolicy::bearerRequired().authenticate(none), refused);
  EXPECT_EQ(WebAuthPolicy::bearerRequired().authenticate(token), refused);
  EXPECT_EQ(WebAuthPolicy::bearerOptional().authenticate(none), accepted);
  EXPECT_EQ(WebAuthPolicy::bearerOptional().authenticate(token), refused);
  EXPECT_EQ(WebAuthPolicy({}, false).authenticate(token), refused);
}

TEST(WebAuthTests, AnySchemeWhoseCredentialTheVerifierAcceptsWins) {
  const WebAuthPolicy policy({WebAuthScheme::bearer, WebAuthScheme::apiKey}, false,
                             [](WebAuthScheme scheme, const std::string& credential) {
                               return scheme == WebAuthScheme::apiKey && credential == "good";
                             });
  EXPECT_EQ(policy.authenticate({{"authorization", "Bearer bad"}, {"x-api-key", "good"}}), accepted);
  EXPECT_EQ(policy.authenticate({{"authorization", "Bearer good"}}), refused);
  EXPECT_EQ(policy, WebAuthPolicy({WebAuthScheme::bearer, WebAuthScheme::apiKey}, false));
}

TEST(WebAuthTests, StoreKeepsNonEmptyCredentialsAndPolicyCopiesIt) {
  WebCredentialStore store;
  store.add("", WebAuthScheme::bearer);
  EXPECT_TRUE(store.isEmpty());
  store.add("secret", WebAuthScheme::bearer);
  store.remove("secret", WebAuthScheme::bearer);
  EXPECT_TRUE(store.isEmpty());
  EXPECT_EQ(store.credentials.count(WebAuthScheme::bearer), 1u);
  EXPECT_FALSE(store.contains("x", WebAuthScheme::apiKey));

  store.add("secret-token-1", WebAuthScheme::bearer);
  store.add("other-token-22", WebAuthScheme::bearer);
  EXPECT_TRUE(store.contains("secret-token-1", WebAuthScheme::bearer));
  EXPECT_FALSE(store.contains("secret-token-2", WebAuthScheme::bearer));
  EXPECT_FALSE(store.contains("secret-token-", WebAuthScheme::bearer));
  EXPECT_FALSE(store.contains("secret-token-1", WebAuthScheme::apiKey));

  const WebAuthPolicy policy({WebAuthScheme::bearer}, false, store);
  store.removeAll(WebAuthScheme::bearer);
  EXPECT_EQ(policy.authenticate({{"authorization", "Bearer secret-token-1"}}), accepted);
  EXPECT_EQ(policy.authenticate({{"authorization", "Bearer secret-token-2"}}), refused);

  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("abc", "ab"));
}

TEST(WebAuthTests, CorsEchoesAnyOriginOnlyWithoutCredentials) {
  const std::string origin = "https://app.example";
  const WebCORSPolicy anyOrigin{{"*"}, {"GET"}, {}, false, std::nullopt};
  EXPECT_EQ(anyOrigin.allowedOrigin(origin), "*");
  EXPECT_EQ(anyOrigin.allowedOrigin(std::nullopt), std::nullopt);
  EXPECT_EQ(anyOrigin.allowedOrigin(""), std::nullopt);

  // With credentials "*" would let every site make credentialed requests: only listed origins.
  const WebCORSPolicy credentialed{{"*", origin}, {}, {}, true, 600};
  EXPECT_EQ(credentialed.allowedOrigin(origin), origin);
  EXPECT_EQ(credentialed.allowedOrigin("https://evil.example"), std::nullopt);
  const WebCORSPolicy starOnly{{"*"}, {}, {}, true, std::nullopt};
  EXPECT_EQ(starOnly.allowedOrigin(origin), std::nullopt);

  const WebCORSPolicy listed{{origin}, {}, {}, false, std::nullopt};
  EXPECT_EQ(listed.allowedOrigin(origin), origin);
  EXPECT_EQ(listed.allowedOrigin("https://APP.example"), std::nullopt);
  EXPECT_EQ(listed.allowedOrigin("https://other.example"), std::nullopt);
}

}  // namespace
}  // namespace kivo::provider_web_server
