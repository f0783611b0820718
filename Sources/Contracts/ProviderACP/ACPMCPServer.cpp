/*
 * Codes MCP server entries, where one variant maps to two JSON shapes: a local command without a
 * type, and a remote url tagged with one. Writing visits the variant with ServerWriter, while
 * reading picks the alternative from the type key. Templates serve the record pairs that share
 * field names.
 */
#include "ProviderACP/ACPMCPServer.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

namespace {

using wire::getOptional;
using wire::Json;
using wire::require;

// A list that reads as empty when missing or null.
template <class T>
std::vector<T> listOrEmpty(const Json& json, std::string_view key) {
  return getOptional<std::vector<T>>(json, key).value_or(std::vector<T>{});
}

template <class Remote>
Remote readRemote(const Json& json, std::string name) {
  // Aggregate initialization puts the text in the first member, so name must stay first in both
  // remote structs.
  Remote server{std::move(name)};
  server.url = require<std::string>(json, "url");
  server.headers = listOrEmpty<ACPMCPHttpHeader>(json, "headers");
  return server;
}

template <class Remote>
void writeRemote(Json& json, std::string_view type, const Remote& server) {
  json["type"] = type;
  json["name"] = server.name;
  json["url"] = server.url;
  json["headers"] = server.headers;
}

// Adds members to an object the caller has already created. A new alternative in the variant needs
// its own overload here before std::visit compiles.
struct ServerWriter {
  Json& json;
  void operator()(const ACPMCPServer::Stdio& server) const {
    json["name"] = server.name;
    json["command"] = server.command;
    json["args"] = server.args;
    json["env"] = server.env;
  }
  void operator()(const ACPMCPServer::Http& server) const { writeRemote(json, "http", server); }
  void operator()(const ACPMCPServer::Sse& server) const { writeRemote(json, "sse", server); }
};

template <class Pair>
void writePair(Json& json, const Pair& value) {
  json = Json::object();
  json["name"] = value.name;
  json["value"] = value.value;
}

template <class Pair>
void readPair(const Json& json, Pair& value) {
  value.name = require<std::string>(json, "name");
  value.value = require<std::string>(json, "value");
}

}  // namespace

const std::string& ACPMCPServer::name() const noexcept {
  // The explicit return type matters: without it the lambda would return a copy, and the reference
  // handed out would dangle.
  return std::visit([](const auto& server) -> const std::string& { return server.name; }, value);
}

void to_json(Json& json, const ACPMCPEnvVariable& value) { writePair(json, value); }
void from_json(const Json& json, ACPMCPEnvVariable& value) { readPair(json, value); }
void to_json(Json& json, const ACPMCPHttpHeader& value) { writePair(json, value); }
void from_json(const Json& json, ACPMCPHttpHeader& value) { readPair(json, value); }

void to_json(Json& json, const ACPMCPServer& value) {
  json = Json::object();
  std::visit(ServerWriter{json}, value.value);
}

void from_json(const Json& json, ACPMCPServer& value) {
  const auto type = getOptional<std::string>(json, "type");
  auto name = require<std::string>(json, "name");
  // An absent type equals neither text and so falls through to stdio, as does "HTTP", since the
  // comparison is case-sensitive.
  if (type == "http") {
    value.value = readRemote<ACPMCPServer::Http>(json, std::move(name));
  } else if (type == "sse") {
    value.value = readRemote<ACPMCPServer::Sse>(json, std::move(name));
  } else {
    ACPMCPServer::Stdio server{std::move(name)};
    server.command = require<std::string>(json, "command");
    server.args = listOrEmpty<std::string>(json, "args");
    server.env = listOrEmpty<ACPMCPEnvVariable>(json, "env");
    // In each branch the variant is assigned only after its server has been read completely, so a
    // failed read leaves the previous value in place.
    value.value = std::move(server);
  }
}

}  // namespace kivo::provider_acp
