#include "Platform/Foundation/UUID.hpp"

#include <cstdint>
#include <cstring>

#include "Platform/Foundation/Random.hpp"

namespace kivo::platform::foundation {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string format(const UUID::Storage& bytes, const char* digits, bool hyphens) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    const auto value = std::to_integer<unsigned>(bytes[i]);
    out += digits[value >> 4];
    out += digits[value & 0xF];
  }
  return out;
}

}  // namespace

UUID UUID::random() {
  Storage bytes{};
  fillRandomBytes(bytes);
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC 4122 variant
  return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Storage bytes{};
  std::size_t position = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[position] != '-') return std::nullopt;
      ++position;
    }
    const int high = hexValue(text[position]);
    const int low = hexValue(text[position + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::byte>((high << 4) | low);
    position += 2;
  }
  return UUID(bytes);
}

std::string UUID::uuidString() const { return format(bytes_, "0123456789ABCDEF", true); }

std::string UUID::lowercaseHex() const { return format(bytes_, "0123456789abcdef", false); }

}  // namespace kivo::platform::foundation

std::size_t std::hash<kivo::platform::foundation::UUID>::operator()(
    const kivo::platform::foundation::UUID& id) const noexcept {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), 8);
  std::memcpy(&low, id.bytes().data() + 8, 8);
  // The halves of a random UUID are already uniform; mixing keeps hand-made ids spread too.
  return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL + (high << 6) + (high >> 2)));
}
