#include <cstdint>

#include "PluginLLMProviders/CloudProviderCatalogue.hpp"

namespace kivo::plugin_llm_providers {

namespace {

using kit_llm::LLMModelInfo;

constexpr bool yes = true;
constexpr bool no = false;

// A streaming cloud model with a known window; the display name is the id unless given.
LLMModelInfo row(const char* id, std::int64_t window, bool vision, bool tools,
                 std::optional<std::string> displayName = std::nullopt) {
  return LLMModelInfo(id, std::move(displayName), window, std::nullopt, std::nullopt, true, vision, tools, false,
                      std::nullopt);
}

}  // namespace

std::span<const LLMModelInfo> routerGPTModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.1-codex-max", 400000, yes, yes),  row("gpt-5.2-codex", 400000, yes, yes),
      row("gpt-5.4-mini", 400000, yes, yes),       row("gpt-5", 400000, yes, yes),
      row("gpt-5.1-codex-mini", 400000, yes, yes), row("gpt-5.2", 400000, yes, yes),
      row("gpt-5.3-codex", 400000, yes, yes),      row("gpt-5.4", 1000000, yes, yes),
      row("gpt-5-codex", 400000, yes, yes),        row("gpt-5.1", 400000, yes, yes),
      row("gpt-5.1-codex", 400000, yes, yes),
  };
  return models;
}

std::span<const LLMModelInfo> aliyunCodingPlanModels() {
  static const std::vector<LLMModelInfo> models{
      row("qwen3.7-plus", 1000000, yes, yes),   row("qwen3.6-plus", 1000000, yes, yes),
      row("qwen3.5-plus", 1000000, yes, yes),   row("qwen3-max-2026-01-23", 262144, no, yes),
      row("qwen3-coder-next", 1000000, no, no), row("qwen3-coder-plus", 1000000, no, no),
      row("kimi-k2.5", 262144, yes, yes),       row("glm-5", 202752, no, yes),
      row("glm-4.7", 200000, no, yes),          row("MiniMax-M2.5", 204800, no, yes),
  };
  return models;
}

std::span<const LLMModelInfo> aliyunTokenPlanModels() {
  static const std::vector<LLMModelInfo> models{
      row("auto", 1000000, no, yes),
      row("qwen4-max", 1000000, yes, yes),
      row("qwen3.8-max", 1000000, yes, yes),
      row("qwen3.8-flash", 1000000, yes, yes),
      row("qwen3.7-plus", 1000000, yes, yes),
      row("qwen3.7-max", 1000000, no, yes),
      row("qwen3.6-flash", 1000000, yes, yes),
      row("qwen-image-3.0-pro", 32768, yes, no),
      row("wan2.7-image", 32768, no, no),
      row("wan2.7-image-pro", 32768, no, no),
      row("decision-model-preview", 65536, no, yes),
      row("deepseek-v4.1-flash-1017", 1000000, yes, yes),
      row("deepseek-v4.1-flash", 1000000, yes, yes),
      row("deepseek-v4-pro-0813", 1000000, no, yes),
      row("deepseek-v4-pro", 1000000, no, yes),
      row("deepseek-v4-flash-0731", 1000000, no, yes),
      row("glm-5.3", 1048576, no, yes),
      row("glm-5.2", 1048576, no, yes),
  };
  return models;
}

std::span<const LLMModelInfo> anthropicModels() {
  static const std::vector<LLMModelInfo> models{
      row("claude-opus-4-6", 1000000, yes, yes),          row("claude-sonnet-4-6", 1000000, yes, yes),
      row("claude-opus-4-5-20251101", 200000, yes, yes),  row("claude-sonnet-4-5-20250929", 200000, yes, yes),
      row("claude-haiku-4-5-20251001", 200000, yes, yes),
  };
  return models;
}

std::span<const LLMModelInfo> deepSeekModels() {
  static const std::vector<LLMModelInfo> models{
      row("deepseek-flash", 1000000, yes, yes, "DeepSeek-V4.1-Flash"),
      row("deepseek-v4-pro", 1000000, no, yes, "DeepSeek-V4-Pro-0813"),
  };
  return models;
}

std::span<const LLMModelInfo> feifeimiaoModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes), row("gpt-5.4", 1000000, yes, yes), row("gpt-5.4-mini", 400000, yes, yes),
      row("gpt-5.3", 400000, yes, yes),  row("gpt-5.2", 400000, yes, yes),
  };
  return models;
}

std::span<const LLMModelInfo> flyMuxModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes),
      row("gpt-5.4", 1000000, yes, yes),
  };
  return models;
}

std::span<const LLMModelInfo> happyCodeModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes),
  };
  return models;
}

std::span<const LLMModelInfo> kimiCodeModels() {
  static const std::vector<LLMModelInfo> models{
      row("k3", 1000000, yes, yes, "Kimi K3"),
      row("k3-256k", 256000, yes, yes, "Kimi K3 256K"),
      row("kimi-for-coding", 262144, yes, yes, "Kimi K2.7 Code"),
      row("kimi-for-coding-highspeed", 262144, yes, yes, "Kimi K2.7 Code High Speed"),
  };
  return models;
}

std::span<const LLMModelInfo> lpgptModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.4", 1000000, yes, yes),
      row("gpt-5.5", 1000000, yes, yes),
  };
  return models;
}

std::span<const LLMModelInfo> megaLLMModels() {
  static const std::vector<LLMModelInfo> models{
      row("alibaba-qwen3.5-397b", 262144, no, yes),
      row("claude-haiku-4-5-20251001", 200000, yes, yes),
      row("claude-opus-4-5-20251101", 200000, yes, yes),
      row("claude-opus-4-6", 1000000, yes, yes),
      row("claude-sonnet-4-5-20250929", 200000, yes, yes),
      row("claude-sonnet-4-6", 1000000, yes, yes),
      row("deepseek-ai/deepseek-v3.1", 128000, no, yes),
      row("grok-4.1-fast-reasoning", 2000000, yes, yes),
      row("gpt-5-mini", 400000, yes, yes),
      row("gpt-5.3-codex", 400000, yes, yes),
      row("llama3.3-70b-instruct", 131072, no, yes),
      row("minimaxai/minimax-m2.1", 200000, no, yes),
      row("newclaude-opus-4-6", 1000000, yes, yes),
  };
  return models;
}

}  // namespace kivo::plugin_llm_providers
