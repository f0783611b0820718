#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_acp {

// An environment variable of a local MCP server.
struct ACPMCPEnvVariable {
  std::string name;
  std::string value;
  friend bool operator==(const ACPMCPEnvVariable&, const ACPMCPEnvVariable&) = default;
};

// A header sent to a remote MCP server.
struct ACPMCPHttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const ACPMCPHttpHeader&, const ACPMCPHttpHeader&) = default;
};

// An MCP server the client attaches to a session.
//
// JSON: `stdio` as "name", "command", "args", "env" with no "type"; `http` and `sse` as "type"
// ("http" / "sse"), "name", "url", "headers". Lists are always written. Reading: "type" exactly
// "http" or "sse" gives that variant (requiring "url"); anything else, or no type, is `stdio`
// (requiring "command"). "name" is required; absent or null lists read as empty; a "type" that is
// not a string fails.
struct ACPMCPServer {
  struct Stdio {
    std::string name;
    std::string command;
    std::vector<std::string> args{};
    std::vector<ACPMCPEnvVariable> env{};
    friend bool operator==(const Stdio&, const Stdio&) = default;
  };
  struct Http {
    std::string name;
    std::string url;
    std::vector<ACPMCPHttpHeader> headers{};
    friend bool operator==(const Http&, const Http&) = default;
  };
  struct Sse {
    std::string name;
    std::string url;
    std::vector<ACPMCPHttpHeader> headers{};
    friend bool operator==(const Sse&, const Sse&) = default;
  };

  std::variant<Stdio, Http, Sse> value{Stdio{}};

  // Every variant's name.
  const std::string& name() const noexcept;

  friend bool operator==(const ACPMCPServer&, const ACPMCPServer&) = default;
};

void to_json(nlohmann::json& json, const ACPMCPEnvVariable& value);
void from_json(const nlohmann::json& json, ACPMCPEnvVariable& value);
void to_json(nlohmann::json& json, const ACPMCPHttpHeader& value);
void from_json(const nlohmann::json& json, ACPMCPHttpHeader& value);
void to_json(nlohmann::json& json, const ACPMCPServer& value);
void from_json(const nlohmann::json& json, ACPMCPServer& value);

}  // namespace kivo::provider_acp
