#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::llm_context_stores {

// One summary block of a conversation. A tier-1 block summarises a run of the conversation's
// messages (`sourceMessageIDs`, in history order); a block of tier n + 1 summarises blocks of tier n
// (`sourceBlockIDs`, in resident order) and its lineage goes through those alone. Every field but
// `active` is fixed when the block is made; `active` turns false once a higher tier absorbs it.
struct CompressionBlock {
  platform::foundation::UUID id;
  platform::foundation::UUID conversationID;
  std::int64_t tier = 1;
  std::string summary;
  std::vector<platform::foundation::UUID> sourceMessageIDs;
  std::vector<platform::foundation::UUID> sourceBlockIDs;
  // Messages after this one are still shown verbatim.
  platform::foundation::UUID coveredThroughMessageID;
  std::optional<std::string> providerID;
  std::optional<std::string> modelName;
  std::int64_t estimatedTokens = 0;  // of `summary`
  platform::foundation::Date createdAt;
  bool active = true;
  std::int64_t schemaVersion = 1;

  friend bool operator==(const CompressionBlock&, const CompressionBlock&) = default;
};

// The stored text of an id list: a compact JSON array of the ids' upper-case hyphenated texts
// ("[]" for none).
std::string encodeIDList(const std::vector<platform::foundation::UUID>& ids);
// Lenient: anything but a JSON array whose every element is UUID text gives the empty list.
std::vector<platform::foundation::UUID> decodeIDList(std::string_view text);

}  // namespace kivo::llm_context_stores
