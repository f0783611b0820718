/*
 * Builds the user-facing sentence of a local-provider error once, at construction, and hands it to
 * std::runtime_error, so what() returns finished text while kind, payload and rejection stay
 * readable on their own.
 */
#include "PluginLLMProviderMLX/MLXProviderError.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace {

std::string describe(MLXProviderError::Kind kind, const std::string& payload,
                     const std::optional<kit_local_lm::RejectedToolCall>& rejection) {
  using Kind = MLXProviderError::Kind;
  switch (kind) {
    case Kind::modelNotAvailable: return "MLX 模型未注册：" + payload;
    case Kind::invalidModelID: return "无效的 Hugging Face 模型 ID：" + payload;
    case Kind::downloadFailed: return "MLX 模型下载失败：" + payload;
    case Kind::loadFailed: return "MLX 模型加载失败：" + payload;
    case Kind::generationFailed: return "MLX 模型生成失败：" + payload;
    case Kind::modelInUse: return "模型正在使用中：" + payload + "。请先切换到其他模型，或等待空闲自动释放后再删除。";
    // Reads the rejection without testing it, so this kind must come with one; the
    // rejectedToolCall factory supplies it. The name and the detail are added when present.
    case Kind::rejectedToolCall: {
      std::string text = "MLX 模型的工具调用被拒绝（" + std::string(kit_local_lm::toString(rejection->reason)) + "）";
      if (rejection->name) text += "：" + *rejection->name;
      if (rejection->detail) text += "。" + *rejection->detail;
      return text;
    }
    case Kind::unsupportedPlatform: return "这台机器无法运行 MLX 本地模型";
    case Kind::emptyPrompt: return "消息内容为空";
  }
  return {};
}

}  // namespace

MLXProviderError MLXProviderError::rejectedToolCall(kit_local_lm::RejectedToolCall rejection) {
  return {Kind::rejectedToolCall, {}, std::move(rejection)};
}

// The base class is initialized first, so describe() reads the payload and the rejection before
// the later initializers move them away.
MLXProviderError::MLXProviderError(Kind kind, std::string payload,
                                   std::optional<kit_local_lm::RejectedToolCall> rejection)
    : std::runtime_error(describe(kind, payload, rejection)),
      kind_(kind),
      payload_(std::move(payload)),
      rejection_(std::move(rejection)) {}

}  // namespace kivo::plugin_llm_provider_mlx
