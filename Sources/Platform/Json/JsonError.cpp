#include "Platform/Json/JsonError.hpp"

namespace kivo::platform::json {

namespace {

std::string describe(const std::string& message, const std::string& codingPath) {
  if (codingPath.empty()) return message;
  return "key \"" + codingPath + "\": " + message;
}

}  // namespace

JsonError::JsonError(Kind kind, std::string message, std::string codingPath)
    : std::runtime_error(describe(message, codingPath)),
      kind_(kind),
      message_(std::move(message)),
      codingPath_(std::move(codingPath)) {}

JsonError JsonError::nestedIn(const std::string& key) const {
  return JsonError(kind_, message_, codingPath_.empty() ? key : key + "." + codingPath_);
}

}  // namespace kivo::platform::json
