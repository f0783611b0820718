#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::plugin_llm_manager {

// One model of a user-defined provider. Identified by `id`.
struct UserDefinedCloudModel {
  std::string id;  // sent to the service
  std::string displayName;
  std::optional<std::int64_t> contextWindowSize;
  bool supportsVision = false;
  bool supportsTools = false;

  friend bool operator==(const UserDefinedCloudModel&, const UserDefinedCloudModel&) = default;

  // The JSON object of a model, keyed by the field names; an absent context window is left out.
  platform::json::Json encoded() const;
  // Every key but "contextWindowSize" is required (null reads as absent); throws JsonError when one
  // is missing or of the wrong type, or when the context window is not a whole number.
  static UserDefinedCloudModel decode(const platform::json::Json& object);
};

// Why a user-defined provider was refused; what() is the text shown to the user.
class UserDefinedCloudProviderError : public std::exception {
 public:
  enum class Kind { missingDisplayName, invalidBaseURL, missingModel, duplicateModel, persistenceFailed };

  explicit UserDefinedCloudProviderError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  // "请输入供应商名称。", "请输入有效的 HTTP/HTTPS API 地址。", "请至少添加一个模型。",
  // "模型 ID 不能为空且不能重复。", "供应商配置保存失败。"
  const char* what() const noexcept override;

  friend bool operator==(const UserDefinedCloudProviderError& a, const UserDefinedCloudProviderError& b) noexcept {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

// The scheme, host and port of a URL: what decides where a request and its key go.
struct URLOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets of an IPv6 literal removed
  std::uint16_t port = 0;

  // Absent unless the text parses as an absolute URL with an http or https scheme (any case) and a
  // host; a missing port is the scheme's (80, 443).
  static std::optional<URLOrigin> parse(std::string_view url);
  // "localhost" (or below it), an address of 127.0.0.0/8 or ::1.
  bool isLoopback() const;

  friend bool operator==(const URLOrigin&, const URLOrigin&) = default;
};

// A cloud LLM service the user describes: name, base URL, API format and models. The id never
// changes after creation and is also the provider's id in the LLM manager; ids are opaque and
// chosen by whoever creates a configuration.
struct UserDefinedCloudProviderConfiguration {
  static constexpr std::string_view apiKeyStorageKeyPrefix = "com.vorlane.kivo.user-defined-llm.";

  std::string id;
  std::string displayName;
  std::string description;
  std::string baseURL;
  std::string apiFormatRawValue;  // "openAI", "anthropic" or "responses"
  std::string defaultModel;
  std::vector<UserDefinedCloudModel> models;  // in the user's order
  std::optional<std::string> websiteURLString;

  // Stores the format's raw value and every other argument unchanged.
  static UserDefinedCloudProviderConfiguration make(std::string id, std::string displayName, std::string description,
                                                    std::string baseURL, kit_llm::LLMProviderAPIFormat apiFormat,
                                                    std::string defaultModel, std::vector<UserDefinedCloudModel> models,
                                                    std::optional<std::string> websiteURLString);

  // The format of the raw value; any unknown value is chat completions.
  kit_llm::LLMProviderAPIFormat apiFormat() const;
  // Absent when the text is absent, empty or not a URL.
  std::optional<std::string> websiteURL() const;
  // "com.vorlane.kivo.user-defined-llm." + id: the account of the provider's API key.
  std::string apiKeyStorageKey() const;

  // The normalised copy, or the first failing check's error: an empty id or a blank name
  // (missingDisplayName); a trimmed base URL that is not an http(s) URL with a host
  // (invalidBaseURL); no model (missingModel); a repeated model id or one blank when trimmed
  // (duplicateModel). The name, base URL and default model are trimmed; a default model that no
  // model's id equals becomes the first model's id; context windows below 1 are dropped; in the
  // responses format no model takes tools. Pure.
  UserDefinedCloudProviderConfiguration validated() const;

  // The file form of a list: a JSON array of one object per configuration, keys sorted, indented,
  // "/" written "\/", absent optional values left out.
  static std::string encodeList(const std::vector<UserDefinedCloudProviderConfiguration>& list);
  // The list of a file, unvalidated; absent when anything in it is missing or of the wrong type
  // (unknown keys are ignored, null reads as absent).
  static std::optional<std::vector<UserDefinedCloudProviderConfiguration>> decodeList(std::string_view text);

  friend bool operator==(const UserDefinedCloudProviderConfiguration&,
                         const UserDefinedCloudProviderConfiguration&) = default;
};

}  // namespace kivo::plugin_llm_manager
