/*
 * Decides whether an endpoint URL may be used and turns each refusal into an error with an English
 * text and a localized one. validate() parses the text, checks its form and scheme, then tests the
 * host as loopback, as private, and finally for https; the first failing step names the error.
 * validateResolving() runs the same checks and then looks up a host name's addresses on a worker.
 * The host tests share small parsers for dotted and IPv4-mapped addresses, and no verdict is kept
 * between calls.
 */
#include "PluginToolLLMProvider/ProviderEndpointPolicy.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Http/NetworkAddress.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginToolLLMProvider/ToolLLMProviderLocalization.hpp"

namespace kivo::plugin_tool_llm_provider {

using platform::http::AddressScope;
using Kind = ProviderEndpointPolicyError::Kind;

namespace {

// Keeps empty parts, so the callers' part counts are exact: "1..2" gives "1", "" and "2", and
// empty text gives one empty part. The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// from_chars stops at the first character it can't use, so the end is compared too: "12a" is
// refused instead of read as 12.
std::optional<int> parsedNumber(std::string_view text, int base, int maximum) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > maximum) return std::nullopt;
  return value;
}

bool isHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// The host of a parsed URL as the resolver sees it: decoded, an IPv6 literal without brackets.
std::string hostOf(const boost::urls::url_view& url) {
  if (url.host_type() == boost::urls::host_type::ipv6) return std::string(url.encoded_host_address());
  return url.host();
}

}  // namespace

// The text is built once and stored because what() must return a pointer that stays valid as long
// as the error does.
ProviderEndpointPolicyError::ProviderEndpointPolicyError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)) {
  switch (kind_) {
    case Kind::unsupportedScheme:
      description_ = "The endpoint scheme '" + payload_ + "' is not supported. Use http or https.";
      break;
    case Kind::insecureRemoteEndpoint:
      description_ = "The endpoint '" + payload_ + "' must use https.";
      break;
    case Kind::privateNetworkAddress:
      description_ = "The endpoint '" + payload_ + "' points to a private or local network address.";
      break;
    case Kind::invalidURL:
      description_ = "The endpoint is not a valid URL.";
      break;
  }
}

ProviderEndpointPolicyError ProviderEndpointPolicyError::unsupportedScheme(std::string scheme) {
  return {Kind::unsupportedScheme, std::move(scheme)};
}
ProviderEndpointPolicyError ProviderEndpointPolicyError::insecureRemoteEndpoint(std::string host) {
  return {Kind::insecureRemoteEndpoint, std::move(host)};
}
ProviderEndpointPolicyError ProviderEndpointPolicyError::privateNetworkAddress(std::string host) {
  return {Kind::privateNetworkAddress, std::move(host)};
}
ProviderEndpointPolicyError ProviderEndpointPolicyError::invalidURL() { return {Kind::invalidURL, {}}; }

std::string ProviderEndpointPolicyError::userMessage() const {
  switch (kind_) {
    case Kind::unsupportedScheme:
      return toolLLMProviderLocalized("The endpoint scheme is not supported. Use http or https.");
    case Kind::insecureRemoteEndpoint:
      return toolLLMProviderLocalized("The endpoint must use https.");
    case Kind::privateNetworkAddress:
      return toolLLMProviderLocalized("The endpoint points to a private or local network address.");
    case Kind::invalidURL:
      break;
  }
  return toolLLMProviderLocalized("The endpoint is not a valid URL.");
}

std::optional<std::array<int, 4>> ProviderEndpointPolicy::ipv4Octets(std::string_view host) {
  const auto parts = split(host, '.');
  if (parts.size() != 4) return std::nullopt;
  std::array<int, 4> octets{};
  for (std::size_t index = 0; index < 4; ++index) {
    const auto value = parsedNumber(parts[index], 10, 255);
    if (!value) return std::nullopt;
    octets[index] = *value;
  }
  return octets;
}

std::optional<std::array<int, 4>> ProviderEndpointPolicy::ipv4MappedOctets(std::string_view host) {
  host = withoutBrackets(host);
  constexpr std::string_view prefix = "::ffff:";
  if (!host.starts_with(prefix)) return std::nullopt;
  const auto rest = host.substr(prefix.size());
  if (const auto dotted = ipv4Octets(rest)) return dotted;
  const auto groups = split(rest, ':');
  if (groups.size() != 2) return std::nullopt;
  std::array<int, 4> octets{};
  for (std::size_t index = 0; index < 2; ++index) {
    // from_chars would accept a minus sign, so each group must first prove to be one to four hex
    // digits.
    if (groups[index].empty() || groups[index].size() > 4 || !isHexDigits(groups[index])) return std::nullopt;
    const auto value = parsedNumber(groups[index], 16, 0xffff);
    if (!value) return std::nullopt;
    // Each group holds two octets: in "::ffff:7f00:1", 0x7f00 gives 127 and 0, and 0x1 gives 0 and
    // 1, so the address is 127.0.0.1.
    octets[2 * index] = *value >> 8;
    octets[2 * index + 1] = *value & 0xff;
  }
  return octets;
}

// The casts keep the values only when each octet is 0–255, as both parsers above ensure.
bool ProviderEndpointPolicy::isPrivateIPv4(const std::array<int, 4>& octets) {
  const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(octets[0]), static_cast<std::uint8_t>(octets[1]),
                                          static_cast<std::uint8_t>(octets[2]), static_cast<std::uint8_t>(octets[3])};
  return platform::http::scopeOfIPv4(bytes) == AddressScope::privateNetwork;
}

// validate() accepts a host for which this is true without asking for https or testing for private
// networks, so the names match narrowly: the dot in ".localhost" keeps out "mylocalhost".
bool ProviderEndpointPolicy::isLoopbackHost(std::string_view host) {
  const auto lower = platform::unicode::lowercasedASCII(host);
  if (lower == "localhost" || lower.ends_with(".localhost") || lower == "::1" || lower == "[::1]") return true;
  // The address the resolver connects to decides; the strict dotted reading only where the
  // resolver would not read the text as an address at all.
  if (const auto scope = platform::http::numericHostScope(lower)) return *scope == AddressScope::loopback;
  const auto dotted = ipv4Octets(lower);
  const auto mapped = ipv4MappedOctets(lower);
  return (dotted && (*dotted)[0] == 127) || (mapped && (*mapped)[0] == 127);
}

bool ProviderEndpointPolicy::isPrivateNetworkHost(std::string_view host) {
  const auto lower = platform::unicode::lowercasedASCII(host);
  if (lower.ends_with(".local")) return true;
  // Private by any reading: as strict decimal parts and as the address the resolver connects to.
  const auto dotted = ipv4Octets(lower);
  if (dotted && isPrivateIPv4(*dotted)) return true;
  const auto mapped = ipv4MappedOctets(lower);
  if (mapped && isPrivateIPv4(*mapped)) return true;
  if (platform::http::numericHostScope(lower) == AddressScope::privateNetwork) return true;
  // The prefixes below are meant for IPv6 literals, which contain a colon; without this test a
  // name such as "feb.example" would match them.
  if (lower.find(':') == std::string::npos) return false;
  const auto literal = withoutBrackets(lower);
  // fc and fd cover fc00::/7. fe8 to feb cover fe80::/10, whose first ten bits leave the third hex
  // digit between 8 and b.
  for (const std::string_view prefix : {"fc", "fd", "fe8", "fe9", "fea", "feb"}) {
    if (literal.starts_with(prefix)) return true;
  }
  return false;
}

ProviderEndpointPolicy::Endpoint ProviderEndpointPolicy::validate(std::string_view text) {
  const auto trimmed = platform::unicode::trimWhitespaceAndNewlines(text);
  const auto parsed = boost::urls::parse_uri(trimmed);
  if (!parsed || parsed->scheme().empty()) throw ProviderEndpointPolicyError::invalidURL();
  auto scheme = platform::unicode::lowercasedASCII(parsed->scheme());
  // A URI such as "data:x" parses but has no authority, so it ends as invalidURL and not as
  // unsupportedScheme.
  if (!parsed->has_authority()) throw ProviderEndpointPolicyError::invalidURL();
  const auto host = hostOf(*parsed);
  if (host.empty() || parsed->has_userinfo()) throw ProviderEndpointPolicyError::invalidURL();
  if (scheme != "https" && scheme != "http") throw ProviderEndpointPolicyError::unsupportedScheme(std::move(scheme));
  Endpoint endpoint{std::move(scheme), host};
  if (isLoopbackHost(host)) return endpoint;
  if (isPrivateNetworkHost(host)) throw ProviderEndpointPolicyError::privateNetworkAddress(host);
  if (endpoint.scheme == "http") throw ProviderEndpointPolicyError::insecureRemoteEndpoint(host);
  return endpoint;
}

platform::async::Task<ProviderEndpointPolicy::Endpoint> ProviderEndpointPolicy::validateResolving(std::string text) {
  auto endpoint = validate(text);
  // validate() has already judged these hosts; a numeric one has no name to look up.
  if (isLoopbackHost(endpoint.host) || platform::http::numericHostScope(endpoint.host)) co_return endpoint;
  auto lookup = platform::async::runBlocking(
      [name = endpoint.host] { return platform::http::resolvedAddressScopes(name); },
      platform::async::WorkPriority::userInitiated);
  const auto scopes = co_await std::move(lookup);
  const bool reachesLocal = std::any_of(scopes.begin(), scopes.end(),
                                        [](AddressScope scope) { return scope != AddressScope::publicNetwork; });
  if (reachesLocal) throw ProviderEndpointPolicyError::privateNetworkAddress(endpoint.host);
  co_return endpoint;
}

}  // namespace kivo::plugin_tool_llm_provider
