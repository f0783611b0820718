#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace kivo::platform::http {

// Which network an IP address reaches: this machine, a private or link-local network, or the public
// internet. Private is 0.0.0.0/8, 10.0.0.0/8, 100.64.0.0/10, 169.254.0.0/16, 172.16.0.0/12 and
// 192.168.0.0/16, the unspecified IPv6 address "::" (which connects to this machine), unique-local
// fc00::/7 and link-local fe80::/10; loopback is 127.0.0.0/8 and ::1. An IPv4 address written in
// IPv6 (mapped ::ffff:a.b.c.d, or compatible ::a.b.c.d) is judged as the IPv4 address. Everything
// else counts as public (multicast and the other reserved ranges included).
enum class AddressScope { publicNetwork, loopback, privateNetwork };

AddressScope scopeOfIPv4(const std::array<std::uint8_t, 4>& octets) noexcept;
AddressScope scopeOfIPv6(const std::array<std::uint8_t, 16>& bytes) noexcept;
// An AF_INET or AF_INET6 socket address; any other family counts as public.
AddressScope scopeOf(const sockaddr& address) noexcept;

// The scope of a host written as a numeric address in any form the system's resolver connects to
// without asking a name server: the IPv4 forms inet_aton accepts ("10.1", "0x0a000001", "167772161",
// "0300.0250.1.1") and IPv6 literals, with or without square brackets. None for a host name.
std::optional<AddressScope> numericHostScope(std::string_view host);

// The scopes of every address the system's resolver gives for `host` (blocking; run it on the
// worker pool). Empty when the name cannot be resolved.
std::vector<AddressScope> resolvedAddressScopes(const std::string& host);

}  // namespace kivo::platform::http
