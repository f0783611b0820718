#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <typeinfo>

#include "KivoLoggingKit/ContextEmoji.hpp"
#include "KivoLoggingKit/ThreadMarker.hpp"
#include "Platform/Log/CurrentThread.hpp"

namespace kivo::logging_kit {

// The type's name as the log shows it: the unqualified name, without template arguments
// ("kivo::x::Box<int>" -> "Box").
std::string authorFromTypeDescription(std::string_view description);
std::string authorOf(const std::type_info& type);

// Thread marker + " | " + emoji + " " + author padded or cut to 27 UTF-16 units + " | ".
std::string makeLogPrefix(std::string_view emoji, std::string_view author);

// Milliseconds with two decimals ("1500.00" for 1.5 s).
std::string millisecondsText(std::chrono::duration<double> duration);

// The logging mix-in: a type derives from SuperLog<Itself> and thereby owns a log prefix `t()` that
// begins each of its lines, so the call site writes `logger.error(t(), "store failed ...")`.
//
// A type may supply its own `static std::string emoji()` and/or `static std::string author()`;
// the defaults reach each other through the derived type, so an own `author()` also changes the
// default emoji and prefix. Every member may be used from any thread; nothing is cached.
template <class Self>
struct SuperLog {
  static std::string emoji() { return generateContextEmoji(Self::author()); }
  static std::string t() { return makeLogPrefix(Self::emoji(), Self::author()); }
  static std::string author() { return authorOf(typeid(Self)); }

  std::string className() const { return Self::author(); }
  bool isMain() const { return platform::log::isMainThread(); }

  static std::string onInit() { return Self::t() + "🚩 Init "; }
  static std::string onAppear() { return Self::t() + "📺 OnAppear "; }
  static std::string i() { return onInit(); }
  static std::string a() { return onAppear(); }

  std::string r(std::string_view reason) const { return makeReason(reason); }
  std::string makeReason(std::string_view reason) const { return " ➡️ " + std::string(reason); }

  static std::string ms(std::chrono::duration<double> duration) { return millisecondsText(duration); }
};

}  // namespace kivo::logging_kit
