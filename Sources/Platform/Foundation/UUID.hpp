#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::platform::foundation {

// A 128-bit universally unique identifier. Its text form is the upper-case hyphenated
// 8-4-4-4-12 form; ordering is byte-wise, which is also the order of that text.
class UUID {
 public:
  using Storage = std::array<std::byte, 16>;

  // The nil UUID (all zero). Use `random()` for a fresh identifier.
  constexpr UUID() noexcept = default;
  constexpr explicit UUID(const Storage& bytes) noexcept : bytes_(bytes) {}

  // A version 4 (random) UUID from the secure random generator.
  static UUID random();

  // Reads the hyphenated 8-4-4-4-12 form, hexadecimal digits in either case; nothing else
  // (no braces, no missing hyphens, no surrounding blanks) is accepted.
  static std::optional<UUID> parse(std::string_view text);

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
  std::string uuidString() const;
  // "e621e1f8c36c495a93fc0c247a3e6e5f"
  std::string lowercaseHex() const;

  constexpr const Storage& bytes() const noexcept { return bytes_; }

  friend constexpr bool operator==(const UUID&, const UUID&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const UUID&, const UUID&) noexcept = default;

 private:
  Storage bytes_{};
};

}  // namespace kivo::platform::foundation

template <>
struct std::hash<kivo::platform::foundation::UUID> {
  std::size_t operator()(const kivo::platform::foundation::UUID& id) const noexcept;
};
