#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kivo::platform::log {

// Arguments of a log message are marked at the call site:
//
//   logger.info("loaded ", pub(count), " keys for ", priv(account));
//
// String literals are the fixed text of the message and are shown as they stand. Every other value
// must be wrapped: `pub(x)` shows it, `priv(x)` shows "<private>" unless private data is revealed
// (see LogSettings.hpp). An unwrapped std::string, pointer or number does not compile, so a
// dynamic value can never slip into a record unredacted by accident.
//
// The wrappers hold lvalues by reference and convert nothing until the record is known to be
// enabled; use them within the logging call.

template <class T>
struct Public {
  T value;
};

template <class T>
struct Private {
  T value;
};

template <class T>
Public<T> pub(T&& value) {
  return Public<T>{std::forward<T>(value)};
}

template <class T>
Private<T> priv(T&& value) {
  return Private<T>{std::forward<T>(value)};
}

inline constexpr std::string_view redactedText = "<private>";

namespace detail {

void appendText(std::string& out, std::string_view text);
void appendText(std::string& out, bool value);
void appendText(std::string& out, char value);
void appendText(std::string& out, long long value);
void appendText(std::string& out, unsigned long long value);
void appendText(std::string& out, double value);

template <class T>
void appendValue(std::string& out, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
    appendText(out, value != nullptr ? std::string_view(value) : std::string_view("(null)"));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    appendText(out, std::string_view(value));
  } else if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, char>) {
    appendText(out, value);
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    appendText(out, static_cast<long long>(value));
  } else if constexpr (std::is_integral_v<V>) {
    appendText(out, static_cast<unsigned long long>(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    appendText(out, static_cast<double>(value));
  } else if constexpr (requires {
                         { value.string() } -> std::convertible_to<std::string_view>;
                       }) {
    appendText(out, std::string_view(value.string()));  // paths
  } else {
    static_assert(sizeof(T) == 0, "convert this value to text before passing it to pub() or priv()");
  }
}

template <class>
inline constexpr bool unmarkedArgument = false;

}  // namespace detail

// A composed message: its segments in order, each public or private.
class Message {
 public:
  struct Segment {
    std::string text;
    bool isPrivate = false;
    friend bool operator==(const Segment&, const Segment&) = default;
  };

  template <std::size_t N>
  void append(const char (&literal)[N]) {
    std::size_t length = 0;
    while (length < N && literal[length] != '\0') ++length;
    appendSegment(std::string(literal, length), false);
  }

  template <class T>
  void append(const Public<T>& part) {
    std::string text;
    detail::appendValue(text, part.value);
    appendSegment(std::move(text), false);
  }

  template <class T>
  void append(const Private<T>& part) {
    std::string text;
    detail::appendValue(text, part.value);
    appendSegment(std::move(text), true);
  }

  void append(const Message& other);

  template <class T>
  void append(const T&) {
    static_assert(detail::unmarkedArgument<T>, "mark this log argument with pub() or priv()");
  }

  const std::vector<Segment>& segments() const { return segments_; }

  // The text with every private segment replaced by "<private>" unless `revealPrivate` is set.
  std::string render(bool revealPrivate) const;

 private:
  void appendSegment(std::string text, bool isPrivate);

  std::vector<Segment> segments_;
};

// Builds a message for passing around before it is logged: `logger.error(msg("failed: ", priv(e.what())))`.
template <class... Parts>
Message msg(const Parts&... parts) {
  Message message;
  (message.append(parts), ...);
  return message;
}

}  // namespace kivo::platform::log
