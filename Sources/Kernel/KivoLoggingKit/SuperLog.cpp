/*
 * Builds the pieces of a log prefix: a short type name, the joined prefix and a duration text. The
 * type name is demangled first and then stripped of template arguments and qualifiers.
 */
#include "KivoLoggingKit/SuperLog.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "KivoLoggingKit/TextWidth.hpp"

namespace kivo::logging_kit {

std::string authorFromTypeDescription(std::string_view description) {
  // The first non-empty piece before a "<", then without its qualifiers.
  std::string_view name;
  std::size_t start = 0;
  // Cutting at "<" before looking for "::" matters: "Box<a::B>" would otherwise end up as "B>".
  while (start <= description.size() && name.empty()) {
    std::size_t end = description.find('<', start);
    if (end == std::string_view::npos) end = description.size();
    name = description.substr(start, end - start);
    start = end + 1;
  }
  if (name.empty()) return std::string(description);
  const std::size_t qualifier = name.rfind("::");
  // The size check keeps a name that ends in "::" whole instead of making it empty.
  if (qualifier != std::string_view::npos && qualifier + 2 < name.size()) name.remove_prefix(qualifier + 2);
  return std::string(name);
}

std::string authorOf(const std::type_info& type) {
  int status = 0;
  // The demangler allocates with malloc, hence the free deleter. If it fails, the mangled name is
  // used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return authorFromTypeDescription(status == 0 && demangled ? demangled.get() : type.name());
}

std::string makeLogPrefix(std::string_view emoji, std::string_view author) {
  std::string prefix = currentQosDescription();
  prefix += " | ";
  prefix += emoji;
  prefix += ' ';
  prefix += fitToUtf16Width(author, 27);
  prefix += " | ";
  return prefix;
}

std::string millisecondsText(std::chrono::duration<double> duration) {
  char buffer[64];
  // Rounds to the nearest hundredth: 0.0123456 s gives "12.35".
  std::snprintf(buffer, sizeof buffer, "%.2f", duration.count() * 1000.0);
  return buffer;
}

}  // namespace kivo::logging_kit
