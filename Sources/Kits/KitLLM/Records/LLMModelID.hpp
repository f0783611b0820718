#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// One model of one provider. Its string form, also its description and its JSON form (one JSON
// string), is
//
//   "kivo-model-v1:" + encoded provider id + ":" + encoded model id
//
// where encoding percent-encodes every UTF-8 byte outside A–Z a–z 0–9 "-._~" with upper-case hex
// digits, so a colon inside an id is always "%3A". Identifiers compare and hash by that form.
class LLMModelID {
 public:
  static constexpr std::string_view prefix = "kivo-model-v1:";

  // Nothing when either id is empty (blanks are kept; nothing is trimmed).
  static std::optional<LLMModelID> make(std::string providerID, std::string modelID);
  // Parses the string form: the prefix (case-sensitive), exactly two ":"-separated parts, each a
  // valid percent-encoding (either case of hex digits) of non-empty UTF-8 text.
  static std::optional<LLMModelID> fromRawValue(std::string_view rawValue);

  const std::string& providerID() const noexcept { return providerID_; }
  const std::string& modelID() const noexcept { return modelID_; }
  const std::string& rawValue() const noexcept { return rawValue_; }
  const std::string& description() const noexcept { return rawValue_; }

  friend bool operator==(const LLMModelID& a, const LLMModelID& b) noexcept { return a.rawValue_ == b.rawValue_; }

 private:
  LLMModelID(std::string providerID, std::string modelID);

  std::string providerID_;
  std::string modelID_;
  std::string rawValue_;
};

}  // namespace kivo::kit_llm

template <>
struct std::hash<kivo::kit_llm::LLMModelID> {
  std::size_t operator()(const kivo::kit_llm::LLMModelID& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue());
  }
};

// JSON: the string form. Reading a string that does not parse fails with JsonError (invalidValue,
// "Invalid Kivo model ID").
template <>
struct nlohmann::adl_serializer<kivo::kit_llm::LLMModelID> {
  static kivo::kit_llm::LLMModelID from_json(const nlohmann::json& value);
  static kivo::kit_llm::LLMModelID from_json(const nlohmann::ordered_json& value);
  static void to_json(nlohmann::json& value, const kivo::kit_llm::LLMModelID& id);
  static void to_json(nlohmann::ordered_json& value, const kivo::kit_llm::LLMModelID& id);
};
