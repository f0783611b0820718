#include "Platform/Foundation/UUID.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "Platform/Foundation/Random.hpp"

namespace kivo::platform::foundation {

namespace {

// Each character's value as a hexadecimal digit, 0xF0 for every other character: an OR of the
// values of a text's digits has a high bit set when any of them is none.
constexpr std::array<std::uint8_t, 256> hexValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xF0);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  return values;
}();

// Where each byte's two digits begin in the hyphenated form.
constexpr std::array<std::uint8_t, 16> digitPositions{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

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
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  Storage bytes{};
  unsigned seen = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned high = hexValues[static_cast<unsigned char>(text[digitPositions[i]])];
    const unsigned low = hexValues[static_cast<unsigned char>(text[digitPositions[i] + 1])];
    seen |= high | low;
    bytes[i] = static_cast<std::byte>(((high << 4) | low) & 0xFF);
  }
  if ((seen & 0xF0) != 0) return std::nullopt;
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
