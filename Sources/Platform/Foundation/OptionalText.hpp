#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kivo::platform::foundation {

// A text that may be absent, held in one pointer: absent it takes 8 bytes where an
// std::optional<std::string> takes 40, which counts in records with many such fields that are
// mostly absent and are kept by the ten thousand. Present, the text lives in a string of its own.
// It reads and compares as std::optional<std::string> does, and converts to one.
class OptionalText {
 public:
  OptionalText() noexcept = default;
  OptionalText(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): as optional's
  OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}  // NOLINT
  OptionalText(const char* text) : OptionalText(std::string(text)) {}                         // NOLINT
  explicit OptionalText(std::string_view text) : OptionalText(std::string(text)) {}
  OptionalText(const std::optional<std::string>& text) {  // NOLINT
    if (text) text_ = std::make_unique<std::string>(*text);
  }
  OptionalText(std::optional<std::string>&& text) {  // NOLINT
    if (text) text_ = std::make_unique<std::string>(std::move(*text));
  }
  OptionalText(const OptionalText& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this == &other) return *this;
    if (!other.text_) {
      text_.reset();
    } else if (text_) {
      *text_ = *other.text_;
    } else {
      text_ = std::make_unique<std::string>(*other.text_);
    }
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  OptionalText& operator=(std::nullopt_t) noexcept {
    text_.reset();
    return *this;
  }
  ~OptionalText() = default;

  bool has_value() const noexcept { return static_cast<bool>(text_); }
  explicit operator bool() const noexcept { return has_value(); }

  // Precondition, as optional's: a text is present.
  const std::string& operator*() const& noexcept { return *text_; }
  std::string& operator*() & noexcept { return *text_; }
  std::string&& operator*() && noexcept { return std::move(*text_); }
  const std::string* operator->() const noexcept { return text_.get(); }
  std::string* operator->() noexcept { return text_.get(); }

  const std::string& value() const& {
    if (!text_) throw std::bad_optional_access();
    return *text_;
  }
  std::string& value() & {
    if (!text_) throw std::bad_optional_access();
    return *text_;
  }
  std::string value_or(std::string fallback) const { return text_ ? *text_ : std::move(fallback); }

  template <class... Args>
  std::string& emplace(Args&&... args) {
    text_ = std::make_unique<std::string>(std::forward<Args>(args)...);
    return *text_;
  }
  void reset() noexcept { text_.reset(); }

  operator std::optional<std::string>() const {  // NOLINT(google-explicit-constructor)
    return text_ ? std::optional<std::string>(*text_) : std::nullopt;
  }

  friend bool operator==(const OptionalText& lhs, const OptionalText& rhs) noexcept {
    if (!lhs.text_ || !rhs.text_) return !lhs.text_ && !rhs.text_;
    return *lhs.text_ == *rhs.text_;
  }
  friend bool operator==(const OptionalText& lhs, std::nullopt_t) noexcept { return !lhs.text_; }
  friend bool operator==(const OptionalText& lhs, const std::optional<std::string>& rhs) noexcept {
    if (!lhs.text_ || !rhs) return !lhs.text_ && !rhs;
    return *lhs.text_ == *rhs;
  }
  friend bool operator==(const OptionalText& lhs, const std::string& rhs) noexcept { return lhs.text_ && *lhs.text_ == rhs; }
  friend bool operator==(const OptionalText& lhs, std::string_view rhs) noexcept { return lhs.text_ && *lhs.text_ == rhs; }
  friend bool operator==(const OptionalText& lhs, const char* rhs) noexcept {
    return lhs.text_ && *lhs.text_ == std::string_view(rhs);
  }

 private:
  std::unique_ptr<std::string> text_;
};

}  // namespace kivo::platform::foundation
