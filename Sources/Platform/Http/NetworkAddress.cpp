#include "Platform/Http/NetworkAddress.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace kivo::platform::http {

AddressScope scopeOfIPv4(const std::array<std::uint8_t, 4>& octets) noexcept {
  const int a = octets[0];
  const int b = octets[1];
  if (a == 127) return AddressScope::loopback;
  const bool isPrivate = a == 0 || a == 10 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
                         (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
  return isPrivate ? AddressScope::privateNetwork : AddressScope::publicNetwork;
}

AddressScope scopeOfIPv6(const std::array<std::uint8_t, 16>& bytes) noexcept {
  const auto zeroUpTo = [&](std::size_t count) {
    return std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count),
                       [](std::uint8_t byte) { return byte == 0; });
  };
  const std::array<std::uint8_t, 4> embedded{bytes[12], bytes[13], bytes[14], bytes[15]};
  if (zeroUpTo(15)) {
    if (bytes[15] == 1) return AddressScope::loopback;
    if (bytes[15] == 0) return AddressScope::privateNetwork;  // "::" connects to this machine
  }
  if (zeroUpTo(10) && bytes[10] == 0xff && bytes[11] == 0xff) return scopeOfIPv4(embedded);
  if (zeroUpTo(12)) return scopeOfIPv4(embedded);
  if ((bytes[0] & 0xfe) == 0xfc) return AddressScope::privateNetwork;
  if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) return AddressScope::privateNetwork;
  return AddressScope::publicNetwork;
}

AddressScope scopeOf(const sockaddr& address) noexcept {
  if (address.sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    std::array<std::uint8_t, 4> octets{};
    std::memcpy(octets.data(), &v4.sin_addr, octets.size());
    return scopeOfIPv4(octets);
  }
  if (address.sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &address, sizeof v6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
    return scopeOfIPv6(bytes);
  }
  return AddressScope::publicNetwork;
}

std::optional<AddressScope> numericHostScope(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string text(host);
  in_addr v4{};
  if (!text.empty() && text.find_first_of(" \t\r\n") == std::string::npos && ::inet_aton(text.c_str(), &v4) != 0) {
    std::array<std::uint8_t, 4> octets{};
    std::memcpy(octets.data(), &v4, octets.size());
    return scopeOfIPv4(octets);
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6, bytes.size());
    return scopeOfIPv6(bytes);
  }
  return std::nullopt;
}

std::vector<AddressScope> resolvedAddressScopes(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<AddressScope> scopes;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_addr) scopes.push_back(scopeOf(*entry->ai_addr));
  }
  ::freeaddrinfo(found);
  return scopes;
}

}  // namespace kivo::platform::http
