#pragma once

#include <cstdint>
#include <initializer_list>

namespace kivo::provider_command {

// The modifier keys of a keyboard shortcut, as a set of bits. A value keeps every bit it is built
// from, also bits that name no key; the empty set is 0. Set operations work bit by bit.
class CommandModifiers {
 public:
  static const CommandModifiers command;  // 1
  static const CommandModifiers shift;    // 2
  static const CommandModifiers option;   // 4
  static const CommandModifiers control;  // 8

  constexpr CommandModifiers() noexcept = default;
  constexpr explicit CommandModifiers(std::int64_t rawValue) noexcept : rawValue_(rawValue) {}
  // The union of the listed members: {CommandModifiers::command, CommandModifiers::shift}.
  constexpr CommandModifiers(std::initializer_list<CommandModifiers> members) noexcept {
    for (const auto& member : members) rawValue_ |= member.rawValue_;
  }

  constexpr std::int64_t rawValue() const noexcept { return rawValue_; }
  constexpr bool isEmpty() const noexcept { return rawValue_ == 0; }

  constexpr CommandModifiers unionWith(CommandModifiers other) const noexcept {
    return CommandModifiers(rawValue_ | other.rawValue_);
  }
  constexpr CommandModifiers intersection(CommandModifiers other) const noexcept {
    return CommandModifiers(rawValue_ & other.rawValue_);
  }
  constexpr CommandModifiers symmetricDifference(CommandModifiers other) const noexcept {
    return CommandModifiers(rawValue_ ^ other.rawValue_);
  }
  constexpr CommandModifiers subtracting(CommandModifiers other) const noexcept {
    return CommandModifiers(rawValue_ & ~other.rawValue_);
  }

  // Every bit of `member` is set here.
  constexpr bool contains(CommandModifiers member) const noexcept {
    return (rawValue_ & member.rawValue_) == member.rawValue_;
  }
  constexpr bool isSubset(CommandModifiers other) const noexcept { return (rawValue_ & ~other.rawValue_) == 0; }
  constexpr bool isSuperset(CommandModifiers other) const noexcept { return other.isSubset(*this); }
  constexpr bool isDisjoint(CommandModifiers other) const noexcept { return (rawValue_ & other.rawValue_) == 0; }

  friend constexpr CommandModifiers operator|(CommandModifiers a, CommandModifiers b) noexcept {
    return a.unionWith(b);
  }
  friend constexpr CommandModifiers operator&(CommandModifiers a, CommandModifiers b) noexcept {
    return a.intersection(b);
  }
  friend constexpr CommandModifiers operator^(CommandModifiers a, CommandModifiers b) noexcept {
    return a.symmetricDifference(b);
  }
  friend constexpr CommandModifiers operator-(CommandModifiers a, CommandModifiers b) noexcept {
    return a.subtracting(b);
  }
  friend constexpr bool operator==(CommandModifiers, CommandModifiers) noexcept = default;

 private:
  std::int64_t rawValue_ = 0;
};

inline constexpr CommandModifiers CommandModifiers::command(1);
inline constexpr CommandModifiers CommandModifiers::shift(2);
inline constexpr CommandModifiers CommandModifiers::option(4);
inline constexpr CommandModifiers CommandModifiers::control(8);

}  // namespace kivo::provider_command
