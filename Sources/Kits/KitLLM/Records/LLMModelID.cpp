/*
 * Converts between a provider and model id pair and its single string form, and reads and writes
 * that string as JSON. Both ways of making an id end in the private constructor, which alone
 * builds the string, so equal pairs always give equal strings. Parsing splits on the colon before
 * decoding, which works because encoding leaves no bare colon inside an id.
 */
#include "KitLLM/Records/LLMModelID.hpp"

#include <array>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_llm {

namespace {

// Built once, on first use; shared by every thread.
const std::array<bool, 256>& allowedBytes() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> allowed{};
    for (unsigned char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~")) {
      allowed[c] = true;
    }
    return allowed;
  }();
  return table;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const auto& allowed = allowedBytes();
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps bytes above 127 from becoming negative table indexes.
  for (unsigned char byte : text) {
    if (allowed[byte]) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back('%');
      // High half first: a colon is 0x3A, so it becomes "%3A".
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0x0F]);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unescaped bytes pass through as they are, even ones the encoder would have escaped, such as
    // a space.
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: "%3" has size 2, so at i = 0 the test 2 >= 2 rejects it, while "%3A"
    // passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  // Checked on the whole result, since one character may span several escapes. "%FF" has valid
  // digits but fails here.
  if (!platform::unicode::isValidUTF8(out)) return std::nullopt;
  return out;
}

// A template so that the sorted and the ordered JSON types share one decoder.
template <class BasicJson>
LLMModelID decodeModelID(const BasicJson& value) {
  using platform::json::JsonError;
  if (!value.is_string()) {
    throw JsonError(JsonError::Kind::typeMismatch, std::string("expected a string, found ") + value.type_name());
  }
  auto id = LLMModelID::fromRawValue(value.template get_ref<const std::string&>());
  if (!id) throw JsonError(JsonError::Kind::invalidValue, "Invalid Kivo model ID");
  return *id;
}

}  // namespace

LLMModelID::LLMModelID(std::string providerID, std::string modelID)
    : providerID_(std::move(providerID)), modelID_(std::move(modelID)) {
  // Reads the members, not the parameters, which have already been moved from.
  rawValue_ = std::string(prefix) + percentEncoded(providerID_) + ":" + percentEncoded(modelID_);
}

std::optional<LLMModelID> LLMModelID::make(std::string providerID, std::string modelID) {
  if (providerID.empty() || modelID.empty()) return std::nullopt;
  return LLMModelID(std::move(providerID), std::move(modelID));
}

std::optional<LLMModelID> LLMModelID::fromRawValue(std::string_view rawValue) {
  if (!rawValue.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = rawValue.substr(prefix.size());
  const auto separator = rest.find(':');
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view providerPart = rest.substr(0, separator);
  const std::string_view modelPart = rest.substr(separator + 1);
  if (modelPart.find(':') != std::string_view::npos) return std::nullopt;
  auto providerID = percentDecoded(providerPart);
  auto modelID = percentDecoded(modelPart);
  if (!providerID || !modelID) return std::nullopt;
  // Going through make() rejects empty parts and re-encodes the text: "kivo-model-v1:a%3ab:m"
  // gives provider "a:b" and model "m", and its stored form has "%3A".
  return make(std::move(*providerID), std::move(*modelID));
}

}  // namespace kivo::kit_llm

using kivo::kit_llm::LLMModelID;

// Returns the id by value because LLMModelID has no default constructor to fill in afterwards.
LLMModelID nlohmann::adl_serializer<LLMModelID>::from_json(const nlohmann::json& value) {
  return kivo::kit_llm::decodeModelID(value);
}
LLMModelID nlohmann::adl_serializer<LLMModelID>::from_json(const nlohmann::ordered_json& value) {
  return kivo::kit_llm::decodeModelID(value);
}
void nlohmann::adl_serializer<LLMModelID>::to_json(nlohmann::json& value, const LLMModelID& id) {
  value = id.rawValue();
}
void nlohmann::adl_serializer<LLMModelID>::to_json(nlohmann::ordered_json& value, const LLMModelID& id) {
  value = id.rawValue();
}
