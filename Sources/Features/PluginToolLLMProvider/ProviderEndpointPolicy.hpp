#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async/Task.hpp"

namespace kivo::plugin_tool_llm_provider {

// Why an endpoint was refused. what() is the long English text for the model and the log; the
// short text of userMessage() is what the proposal card shows, looked up in the module's table.
class ProviderEndpointPolicyError : public std::exception {
 public:
  enum class Kind { unsupportedScheme, insecureRemoteEndpoint, privateNetworkAddress, invalidURL };

  static ProviderEndpointPolicyError unsupportedScheme(std::string scheme);
  static ProviderEndpointPolicyError insecureRemoteEndpoint(std::string host);
  static ProviderEndpointPolicyError privateNetworkAddress(std::string host);
  static ProviderEndpointPolicyError invalidURL();

  Kind kind() const noexcept { return kind_; }
  // The lower-cased scheme or the host as parsed; empty for invalidURL.
  const std::string& payload() const noexcept { return payload_; }
  // "The endpoint scheme '<s>' is not supported. Use http or https.", "The endpoint '<host>' must use
  // https.", "The endpoint '<host>' points to a private or local network address.", "The endpoint is
  // not a valid URL."
  const char* what() const noexcept override { return description_.c_str(); }
  const std::string& errorDescription() const noexcept { return description_; }
  // The same without the payload, in the user's language.
  std::string userMessage() const;

  friend bool operator==(const ProviderEndpointPolicyError& a, const ProviderEndpointPolicyError& b) noexcept {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  ProviderEndpointPolicyError(Kind kind, std::string payload);

  Kind kind_;
  std::string payload_;
  std::string description_;
};

// Where a proposed provider may send its requests and its API key: https on the public internet,
// http or https on this machine's loopback host, nothing on a private or local network. Hosts are
// judged by what the system's resolver connects to: numeric hosts in every spelling it accepts
// ("10.1", "0x0a000001", octal parts, mapped and compatible IPv6) count as the address they name,
// and an endpoint that carries user information ("user:secret@host") is not a valid URL, so that no
// secret is kept in the provider's file or shown on the card. Pure; any thread.
struct ProviderEndpointPolicy {
  // What a valid endpoint is made of: the lower-cased scheme and the host as parsed (decoded, an IPv6
  // literal without its brackets).
  struct Endpoint {
    std::string scheme;
    std::string host;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
  };

  ProviderEndpointPolicy() = delete;

  // The text trimmed and parsed; throws ProviderEndpointPolicyError: invalidURL (not an absolute URL,
  // no host, user information), unsupportedScheme (neither http nor https), privateNetworkAddress,
  // insecureRemoteEndpoint (http to a host other than loopback). Loopback hosts pass with either
  // scheme.
  static Endpoint validate(std::string_view text);
  // validate(), then, for a host written as a name, the addresses it resolves to (on the worker pool):
  // any address on this machine or on a private network is privateNetworkAddress. A name that does
  // not resolve passes: the connection is checked again when it is made.
  static platform::async::Task<Endpoint> validateResolving(std::string text);

  // On the lower-cased host: "localhost" or a name below it, "::1" or "[::1]", and any spelling of
  // an address in 127.0.0.0/8 (also mapped into IPv6).
  static bool isLoopbackHost(std::string_view host);
  // Names ending in ".local", private IPv4 ranges (also mapped), the IPv6 unique-local and
  // link-local prefixes, and "::".
  static bool isPrivateNetworkHost(std::string_view host);
  // Four dot-separated decimal parts, each 0–255.
  static std::optional<std::array<int, 4>> ipv4Octets(std::string_view host);
  // "::ffff:" followed by a dotted IPv4 address or two hexadecimal groups (brackets allowed).
  static std::optional<std::array<int, 4>> ipv4MappedOctets(std::string_view host);
  // 0/8, 10/8, 100.64/10, 169.254/16, 172.16/12, 192.168/16.
  static bool isPrivateIPv4(const std::array<int, 4>& octets);
};

}  // namespace kivo::plugin_tool_llm_provider
