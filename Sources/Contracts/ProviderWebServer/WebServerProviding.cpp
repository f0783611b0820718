/*
 * Classifies a reported request as a mutation by comparing its upper-cased method with four verbs;
 * other text counts as none.
 */
#include "ProviderWebServer/WebServerProviding.hpp"

#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::provider_web_server {

bool WebRequestActivity::isMutation() const {
  const std::string upper = platform::unicode::uppercased(method);
  return upper == "POST" || upper == "PUT" || upper == "PATCH" || upper == "DELETE";
}

}  // namespace kivo::provider_web_server
