/*
 * Turns lists of ids into the JSON text they are stored as and back again, writing the array by
 * hand but reading it with the JSON parser.
 */
#include "LLMContextStores/CompressionBlock.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::llm_context_stores {

using platform::foundation::UUID;

std::string encodeIDList(const std::vector<UUID>& ids) {
  // UUID texts hold only hexadecimal digits and hyphens, so no element needs escaping.
  std::string text = "[";
  for (const auto& id : ids) {
    // Only the opening bracket is there before the first id, so no comma leads the list.
    if (text.size() > 1) text += ',';
    text += '"';
    text += id.uuidString();
    text += '"';
  }
  text += ']';
  return text;
}

std::vector<UUID> decodeIDList(std::string_view text) {
  const auto json = platform::json::tryParse(text);
  if (!json || !json->is_array()) return {};
  std::vector<UUID> ids;
  ids.reserve(json->size());
  for (const auto& element : *json) {
    // One bad element discards the ids already read too, so a caller never gets a partial list.
    if (!element.is_string()) return {};
    const auto id = UUID::parse(element.get_ref<const std::string&>());
    if (!id) return {};
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace kivo::llm_context_stores
