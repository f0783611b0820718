/*
 * Routes each client message by its kind: requests go to a method by name, responses and errors
 * settle the agent's own requests, and a cancel notification reaches the turn coordinator. Params
 * are decoded into a typed value or an error before use, so malformed input becomes an error reply
 * under the request's id instead of an exception. For a request, a returned message is the
 * immediate reply, while an empty return means the answer comes later: from the session coroutine
 * through the send callback, or from the coordinator once it has accepted the prompt.
 */
#include "PluginACP/ACPProtocolHandler.hpp"

#include <climits>
#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Async/Spawn.hpp"
#include "PluginACP/ACPErrorOutput.hpp"
#include "ProviderACP/ACPInitialize.hpp"
#include "ProviderACP/ACPMethod.hpp"
#include "ProviderACP/ACPSessionRecords.hpp"
#include "ProviderACP/ACPVersion.hpp"
#include "ProviderACP/JSONValueCoding.hpp"

namespace kivo::plugin_acp {

using provider_acp::ACPError;
namespace ACPErrorCode = provider_acp::ACPErrorCode;
using provider_acp::ACPMessage;
using provider_acp::JSONValue;

namespace {

ACPMessage errorReply(const JSONValue& id, ACPError error) { return ACPMessage::error(id, std::move(error)); }

ACPMessage errorReply(const JSONValue& id, std::int64_t code, std::string message) {
  return ACPMessage::error(id, ACPError{code, std::move(message)});
}

// The request's params read as T, or the error that names what is missing or wrong in them
// ("Invalid params: key \"cwd\": ...").
template <class T>
std::variant<T, ACPError> decodedParams(const std::optional<JSONValue>& params) {
  // Absent params are refused here, before there is a value to decode, so the caller gets the same
  // kind of error as for a bad field.
  if (!params) return ACPError{ACPErrorCode::invalidParams, "Invalid params: params are required"};
  try {
    return params->decoded<T>();
  } catch (const std::exception& error) {
    return ACPError{ACPErrorCode::invalidParams, "Invalid params: " + std::string(error.what())};
  }
}

}  // namespace

ACPProtocolHandler::ACPProtocolHandler(ACPConfig config, std::shared_ptr<ACPSessionManager> sessions,
                                       std::shared_ptr<ACPTurnCoordinator> coordinator,
                                       std::shared_ptr<ACPClientCapabilitiesStore> clientCapabilities)
    : coordinator(std::move(coordinator)),
      config_(std::move(config)),
      sessions_(std::move(sessions)),
      clientCapabilities_(std::move(clientCapabilities)) {}

// The empty result has two meanings: a request will be answered later, and any other kind gets no
// answer at all.
std::optional<ACPMessage> ACPProtocolHandler::handle(const ACPMessage& message) {
  if (const auto* request = message.asRequest()) {
    if (request->method == provider_acp::ACPMethod::initialize) return initialize(*request);
    if (request->method == provider_acp::ACPMethod::sessionNew) return newSession(*request);
    if (request->method == provider_acp::ACPMethod::sessionPrompt) return prompt(*request);
    return errorReply(request->id, ACPError::methodNotFound());
  }
  if (const auto* response = message.asResponse()) {
    // The id is the one the agent gave its own request, and the requester matches it to whoever
    // waits. With no requester set the message is dropped.
    if (requester) requester->resolve(response->id, response->result);
    return std::nullopt;
  }
  if (const auto* error = message.asError()) {
    if (requester) requester->reject(error->id, error->error);
    return std::nullopt;
  }
  if (const auto* notification = message.asNotification()) {
    if (notification->method != provider_acp::ACPMethod::sessionCancel) return std::nullopt;
    const auto params = decodedParams<provider_acp::ACPCancelParams>(notification->params);
    // A cancel whose params cannot be decoded is ignored, since a notification carries no id to
    // send an error under.
    const auto* cancel = std::get_if<provider_acp::ACPCancelParams>(&params);
    if (cancel != nullptr && coordinator) coordinator->cancel(cancel->sessionId);
  }
  return std::nullopt;
}

void ACPProtocolHandler::cancelRunningPrompts() {
  if (!coordinator) return;
  // The ids are collected before the first cancel() runs, so a cancel that changes the table of
  // active turns cannot disturb the loop over it.
  std::vector<provider_acp::ACPSessionId> running;
  for (const auto& [sessionID, turn] : coordinator->activeTurns()) running.push_back(sessionID);
  for (const auto& sessionID : running) coordinator->cancel(sessionID);
}

ACPProtocolHandler::InitializeOutcome ACPProtocolHandler::answerInitialize(const ACPMessage::Request& request,
                                                                           const ACPConfig& config) {
  const auto decoded = decodedParams<provider_acp::ACPInitializeParams>(request.params);
  // Params that fail to decode leave the outer optional empty, which tells initialize() to store
  // nothing. Past this line the variant can only hold the params, so the pointer taken next is not
  // null.
  if (const auto* refusal = std::get_if<ACPError>(&decoded)) return {errorReply(request.id, *refusal), std::nullopt};
  const auto* params = std::get_if<provider_acp::ACPInitializeParams>(&decoded);

  // The version sent is the agent's own, whatever version the client named in its params.
  provider_acp::ACPInitializeResult result{
      .protocolVersion = provider_acp::ACPVersion::current,
      .agentCapabilities =
          provider_acp::ACPAgentCapabilities{
              .loadSession = false,
              .promptCapabilities =
                  provider_acp::ACPPromptCapabilities{.image = false, .audio = false, .embeddedContext = false}},
      .agentInfo = provider_acp::ACPImplementationInfo{config.agentName, config.agentTitle, config.agentVersion},
      .authMethods = std::vector<provider_acp::ACPAuthMethod>{}};
  try {
    // The params were accepted by now, so the client's flags go back with the reply on both paths,
    // even when encoding the result throws.
    return {ACPMessage::makeResponse(request.id, result), params->clientCapabilities.fs};
  } catch (...) {
    return {errorReply(request.id, ACPError::internalError()), params->clientCapabilities.fs};
  }
}

ACPMessage ACPProtocolHandler::initialize(const ACPMessage::Request& request) {
  auto outcome = answerInitialize(request, config_);
  // Only the outer optional is tested. A client that sent valid params without file-system flags
  // gives a filled outer and an empty inner value, and that absence is passed to the store too.
  if (outcome.fileSystem) {
    clientCapabilities_->update(*outcome.fileSystem);
    if (onClientCapabilitiesUpdated) onClientCapabilitiesUpdated();
  }
  return std::move(outcome.reply);
}

// Checks run from cheap to specific and each refusal is returned at once; nothing is created until
// all have passed.
std::optional<ACPMessage> ACPProtocolHandler::newSession(const ACPMessage::Request& request) {
  const auto decoded = decodedParams<provider_acp::ACPSessionNewParams>(request.params);
  if (const auto* refusal = std::get_if<ACPError>(&decoded)) return errorReply(request.id, *refusal);
  const auto* params = std::get_if<provider_acp::ACPSessionNewParams>(&decoded);
  if (params->cwd.empty()) return errorReply(request.id, ACPErrorCode::invalidParams, "cwd must not be empty");
  // A path the system cannot use is refused before it is echoed or stored.
  if (params->cwd.size() >= PATH_MAX) {
    // PATH_MAX counts the terminating null, so a path of exactly that many bytes is already too
    // long: where it is 4096, 4095 bytes pass and 4096 do not.
    return errorReply(request.id, ACPErrorCode::invalidParams,
                      "cwd must be shorter than PATH_MAX (" + std::to_string(PATH_MAX) + " bytes)");
  }
  // Only the leading slash is checked here, not whether the directory exists.
  if (!params->cwd.starts_with("/")) {
    return errorReply(request.id, ACPErrorCode::invalidParams, "cwd must be an absolute path: " + params->cwd);
  }
  // MCP servers in the request do not make it fail: they are named on the error output and the
  // session is created without them.
  if (params->mcpServers && !params->mcpServers->empty()) {
    std::string names;
    for (const auto& server : *params->mcpServers) {
      if (!names.empty()) names += ", ";
      names += server.name();
    }
    writeErrorLine("ACP session/new: ignoring " + std::to_string(params->mcpServers->size()) + " MCP server(s) [" +
                   names + "]; MCP client support is not implemented yet");
  }
  (void)platform::async::spawn(answerNewSession(sessions_, onSend, request.id, params->cwd));
  // The spawned coroutine is static and takes its own copies of the session manager pointer, the
  // send callback, the id and the path, so it does not depend on this handler or the request
  // staying alive.
  return std::nullopt;
}

// The answer goes out once the session's conversation is stored, so a session the client has
// been told of survives the process.
platform::async::Task<void> ACPProtocolHandler::answerNewSession(std::shared_ptr<ACPSessionManager> sessions,
                                                                 std::function<void(const ACPMessage&)> send,
                                                                 JSONValue id, std::string cwd) {
  // Filled by exactly one of the two branches and sent after them, so an exception thrown while
  // sending cannot produce a second reply.
  std::optional<ACPMessage> reply;
  try {
    const auto sessionID = co_await sessions->createSession(std::move(cwd), std::nullopt);
    reply = ACPMessage::makeResponse(id, provider_acp::ACPSessionNewResult{sessionID});
  } catch (...) {
    reply = errorReply(id, ACPErrorCode::internalError,
                       "Failed to create session: " + describeError(std::current_exception()));
  }
  if (send) send(*reply);
}

std::optional<ACPMessage> ACPProtocolHandler::prompt(const ACPMessage::Request& request) {
  if (!coordinator) return errorReply(request.id, ACPError::internalError());
  const auto decoded = decodedParams<provider_acp::ACPPromptParams>(request.params);
  if (const auto* refusal = std::get_if<ACPError>(&decoded)) return errorReply(request.id, *refusal);
  const auto* params = std::get_if<provider_acp::ACPPromptParams>(&decoded);
  // The session is looked up before the coordinator is asked, so a prompt for an unknown or
  // malformed session id starts no turn.
  if (!sessions_->record(params->sessionId)) {
    return errorReply(request.id, ACPErrorCode::invalidParams, "Unknown session: " + params->sessionId.rawValue);
  }
  // A returned text is the reason the prompt was not started. With none, the coordinator has taken
  // the request id and owes the reply, so nothing may be answered here.
  if (auto refusal = coordinator->startPrompt(params->sessionId, request.id, params->prompt)) {
    return errorReply(request.id, ACPErrorCode::invalidParams, std::move(*refusal));
  }
  return std::nullopt;
}

}  // namespace kivo::plugin_acp
