/*
 * Works out the project path for a new conversation, reporting an empty text as nothing so that
 * callers never receive one.
 */
#include "ProviderConversation/ProjectBinding.hpp"

namespace kivo::provider_conversation {

std::optional<std::string> ProjectBinding::resolvedProjectPath(
    const std::optional<std::string>& currentProjectPath) const {
  switch (kind_) {
    case Kind::project:
      return path_.empty() ? std::nullopt : std::optional<std::string>(path_);
    case Kind::inheritCurrent:
      return currentProjectPath && !currentProjectPath->empty() ? currentProjectPath : std::nullopt;
    case Kind::none:
      return std::nullopt;
  }
  // Reached only if kind_ holds none of the named cases.
  return std::nullopt;
}

}  // namespace kivo::provider_conversation
