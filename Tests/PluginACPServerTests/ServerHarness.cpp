/*
 * Looks up the conversation behind a session and picks replies, requests and update text out of
 * the server's parsed output; chunkText builds on updates, which builds on withMethod.
 */
#include "ServerHarness.hpp"

#include "PluginACP/ACPProtocolHandler.hpp"

namespace kivo::plugin_acp::testing {

UUID ServerHarness::conversationFor(const std::string& sessionID) {
  // The cast is unchecked, so it holds only as long as the plugin's server runs an
  // ACPProtocolHandler.
  const auto handler = std::static_pointer_cast<ACPProtocolHandler>(plugin->server()->handler());
  return handler->sessions()->conversationID(provider_acp::ACPSessionId(sessionID)).value();
}

std::vector<Json> withMethod(const std::vector<Json>& lines, const std::string& method) {
  std::vector<Json> found;
  for (const auto& line : lines) {
    if (line.contains("method") && line["method"] == method) found.push_back(line);
  }
  return found;
}

std::optional<Json> answerTo(const std::vector<Json>& lines, std::int64_t id) {
  for (const auto& line : lines) {
    // The server's own requests carry an id too, so a line with a method is passed over and cannot
    // be taken for a reply.
    if (!line.contains("method") && line.contains("id") && line["id"] == id) return line;
  }
  return std::nullopt;
}

std::vector<Json> updates(const std::vector<Json>& lines) {
  std::vector<Json> found;
  for (const auto& line : withMethod(lines, "session/update")) found.push_back(line["params"]["update"]);
  return found;
}

std::string chunkText(const std::vector<Json>& lines) {
  std::string text;
  for (const auto& update : updates(lines)) {
    if (update["sessionUpdate"] == "agent_message_chunk") text += update["content"]["text"].get<std::string>();
  }
  return text;
}

}  // namespace kivo::plugin_acp::testing
