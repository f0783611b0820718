/*
 * Supplies the built-in model tables that a catalogue record reaches through its builtInModels
 * function pointer. Each table is a function-local static vector, filled by row() on the first
 * call and never changed afterwards, and the caller gets a span over it. The span owns nothing, so
 * the vector has to stay static. Values are kept per list and not shared: the same model id can
 * carry another window or other capabilities in another list, so a correction in one does not
 * reach the rest.
 */
#include <cstdint>

#include "PluginLLMProviders/CloudProviderCatalogue.hpp"

namespace kivo::plugin_llm_providers {

namespace {

using kit_llm::LLMModelInfo;

// Stand in for bool literals in the tables. Every row gives vision first and tools second; both
// are bools, so swapping them still compiles and silently exchanges the two capabilities.
constexpr bool yes = true;
constexpr bool no = false;

// A streaming cloud model with a known window; the display name is the id unless given.
LLMModelInfo row(const char* id, std::int64_t window, bool vision, bool tools,
                 std::optional<std::string> displayName = std::nullopt) {
  // Five of the ten constructor arguments vary by row; the others are fixed here for all tables,
  // so a model that needs a different value for one of them cannot be expressed through row(). The
  // display name is taken by value and moved on, and stays empty when the row gives none.
  return LLMModelInfo(id, std::move(displayName), window, std::nullopt, std::nullopt, true, vision, tools, false,
                      std::nullopt);
}

}  // namespace

// Because more than one provider uses this list, an edit here changes the models of each of them.
// The window belongs to the exact id, not to its prefix: gpt-5.4 has 1000000 while gpt-5.4-mini
// has 400000.
std::span<const LLMModelInfo> routerGPTModels() {
  // Initialised once, on the first call, and the language makes concurrent first calls wait for
  // it; later calls only build a span.
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.1-codex-max", 400000, yes, yes),  row("gpt-5.2-codex", 400000, yes, yes),
      row("gpt-5.4-mini", 400000, yes, yes),       row("gpt-5", 400000, yes, yes),
      row("gpt-5.1-codex-mini", 400000, yes, yes), row("gpt-5.2", 400000, yes, yes),
      row("gpt-5.3-codex", 400000, yes, yes),      row("gpt-5.4", 1000000, yes, yes),
      row("gpt-5-codex", 400000, yes, yes),        row("gpt-5.1", 400000, yes, yes),
      row("gpt-5.1-codex", 400000, yes, yes),
  };
  // The vector converts to a span of pointer and length without copying. With a non-static vector
  // the span would dangle as soon as the function returned.
  return models;
}

// Limits here differ from other lists for the same id: glm-5 has 202752 here but 200000 in
// tokenHubModels and zhipuModels, and kimi-k2.5 has vision here but not in tokenHubModels. The two
// qwen3-coder rows are marked without tools.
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

// Mixes chat models with image models, whose rows have a window of 32768 and no tools. Dated ids
// and their undated forms are separate rows and nothing links them, so a change to deepseek-v4-pro
// must be repeated for deepseek-v4-pro-0813 if it applies to both. The glm rows use 1048576 (1024
// * 1024), where other lists give the same ids 1000000.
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

// The 4-6 ids have a window of 1000000, the dated 4-5 ids 200000. megaLLMModels repeats these five
// rows with the same values, so a correction here usually belongs there too.
std::span<const LLMModelInfo> anthropicModels() {
  static const std::vector<LLMModelInfo> models{
      row("claude-opus-4-6", 1000000, yes, yes),          row("claude-sonnet-4-6", 1000000, yes, yes),
      row("claude-opus-4-5-20251101", 200000, yes, yes),  row("claude-sonnet-4-5-20250929", 200000, yes, yes),
      row("claude-haiku-4-5-20251001", 200000, yes, yes),
  };
  return models;
}

// The display name carries more than the id: deepseek-flash is shown as DeepSeek-V4.1-Flash. When
// the version behind an id changes, only the name needs editing and the id can stay.
std::span<const LLMModelInfo> deepSeekModels() {
  static const std::vector<LLMModelInfo> models{
      row("deepseek-flash", 1000000, yes, yes, "DeepSeek-V4.1-Flash"),
      row("deepseek-v4-pro", 1000000, no, yes, "DeepSeek-V4-Pro-0813"),
  };
  return models;
}

// Two windows occur: 1000000 for gpt-5.5 and gpt-5.4, and 400000 for the others, gpt-5.4-mini
// included.
std::span<const LLMModelInfo> feifeimiaoModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes), row("gpt-5.4", 1000000, yes, yes), row("gpt-5.4-mini", 400000, yes, yes),
      row("gpt-5.3", 400000, yes, yes),  row("gpt-5.2", 400000, yes, yes),
  };
  return models;
}

// Holds the same rows as xybbzModels, but in a vector of its own, so either list can change alone.
std::span<const LLMModelInfo> flyMuxModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes),
      row("gpt-5.4", 1000000, yes, yes),
  };
  return models;
}

// A single model still goes through a vector, since builtInModels needs a function that returns a
// span.
std::span<const LLMModelInfo> happyCodeModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes),
  };
  return models;
}

// Windows mix decimal and binary sizes: k3-256k has 256000, while the kimi-for-coding rows have
// 262144 (256 * 1024). Rounding one to the other would shift the limit by 6144 tokens.
std::span<const LLMModelInfo> kimiCodeModels() {
  static const std::vector<LLMModelInfo> models{
      row("k3", 1000000, yes, yes, "Kimi K3"),
      row("k3-256k", 256000, yes, yes, "Kimi K3 256K"),
      row("kimi-for-coding", 262144, yes, yes, "Kimi K2.7 Code"),
      row("kimi-for-coding-highspeed", 262144, yes, yes, "Kimi K2.7 Code High Speed"),
  };
  return models;
}

// The same two models as flyMuxModels in the opposite order; the span keeps the order written
// here.
std::span<const LLMModelInfo> lpgptModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.4", 1000000, yes, yes),
      row("gpt-5.5", 1000000, yes, yes),
  };
  return models;
}

// A slash, as in deepseek-ai/deepseek-v3.1, is part of the id and must stay. newclaude-opus-4-6 is
// an id of its own beside claude-opus-4-6, with equal values. The grok row has the largest window
// of all the tables, 2000000.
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

// Contains the smallest window of all the tables, 8192 for gpt-4. The 16385 of gpt-3.5-turbo is
// one above 16384 and is not to be rounded.
std::span<const LLMModelInfo> openAIModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5", 400000, yes, yes),       row("gpt-5-mini", 400000, yes, yes),  row("gpt-4o", 128000, yes, yes),
      row("gpt-4o-mini", 128000, yes, yes), row("gpt-4-turbo", 128000, yes, yes), row("gpt-4", 8192, no, yes),
      row("gpt-3.5-turbo", 16385, no, yes),
  };
  return models;
}

// Every id here has a vendor prefix, so openai/gpt-5 is a different id from the gpt-5 of
// openAIModels. Values may differ as well: claude-sonnet-4.5 has 1000000 here, while
// anthropicModels gives its dated id 200000.
std::span<const LLMModelInfo> openRouterModels() {
  static const std::vector<LLMModelInfo> models{
      row("qwen/qwen3.5-397b-a17b", 262144, no, yes),
      row("anthropic/claude-haiku-4.5", 200000, yes, yes),
      row("anthropic/claude-opus-4.5", 200000, yes, yes),
      row("anthropic/claude-sonnet-4.5", 1000000, yes, yes),
      row("deepseek/deepseek-chat-v3.1", 163840, no, yes),
      row("google/gemma-3-27b-it", 131072, yes, yes),
      row("google/gemini-2.5-pro-preview", 1048576, yes, yes),
      row("meta-llama/llama-3.3-70b-instruct", 131072, no, yes),
      row("minimax/minimax-m2.5", 204800, no, yes),
      row("minimax/minimax-m2.7", 204800, no, yes),
      row("nvidia/nemotron-3-super-120b-a12b", 262144, no, yes),
      row("openai/gpt-4o", 128000, yes, yes),
      row("openai/gpt-5", 400000, yes, yes),
      row("openai/gpt-5-mini", 400000, yes, yes),
      row("openai/gpt-oss-20b", 131072, no, yes),
      row("qwen/qwen3.6-plus", 1000000, yes, yes),
      row("stepfun/step-3.7-flash", 256000, yes, yes),
      row("z-ai/glm-4.5-air", 131072, yes, yes),
  };
  return models;
}

// One row, without vision but with tools.
std::span<const LLMModelInfo> stepFunPlanModels() {
  static const std::vector<LLMModelInfo> models{
      row("step-router-v1", 262144, no, yes, "Step Router V1"),
  };
  return models;
}

// step-3.7-flash has 262144 here, whereas openRouterModels gives its prefixed id 256000. The two
// stepaudio rows are marked for tools but not for vision.
std::span<const LLMModelInfo> stepFunPlatformModels() {
  static const std::vector<LLMModelInfo> models{
      row("step-5-preview", 1000000, yes, yes, "Step 5 Preview"),
      row("step-3.7-flash", 262144, yes, yes, "Step 3.7 Flash"),
      row("step-3.5-flash-2603", 262144, no, yes, "Step 3.5 Flash 2603"),
      row("step-3.5-flash", 262144, no, yes, "Step 3.5 Flash"),
      row("stepaudio-3-chat-preview", 1000000, no, yes, "StepAudio 3 Chat Preview"),
      row("stepaudio-2.5-chat", 1000000, no, yes, "StepAudio 2.5 Chat"),
  };
  return models;
}

// gpt-4.1 has 1000000 against 128000 for gpt-4o, so the window cannot be told from the model
// family.
std::span<const LLMModelInfo> sublyxModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes), row("gpt-5.4", 1000000, yes, yes), row("gpt-5.4-mini", 400000, yes, yes),
      row("gpt-4o", 128000, yes, yes),   row("gpt-4.1", 1000000, yes, yes),
  };
  return models;
}

// Each row but hy4-preview gives a display name, some with Chinese text, so the file has to be
// compiled as UTF-8. Vision is set per row and can contradict other lists: glm-5.2 has none here
// but has it in zhipuModels.
std::span<const LLMModelInfo> tokenHubModels() {
  static const std::vector<LLMModelInfo> models{
      row("hy4-preview", 1000000, no, yes),
      row("hy3", 256000, no, yes, "Hy3"),
      row("kimi-k3", 1000000, yes, yes, "Kimi K3"),
      row("kimi-k2.7-code", 262144, no, yes, "Kimi K2.7 Code"),
      row("kimi-k2.7-code-highspeed", 262144, no, yes, "Kimi K2.7 Code Highspeed"),
      row("kimi-k2.5", 262144, no, yes, "Kimi K2.5"),
      row("deepseek-v4-pro-202606", 1000000, no, yes, "DeepSeek-V4-Pro 202606 正式版"),
      row("deepseek-v4-pro-0813", 1000000, no, yes, "DeepSeek-V4-Pro 0813 正式版"),
      row("deepseek-v3.2", 1000000, no, yes, "DeepSeek-V3.2"),
      row("glm-5.3", 1000000, no, yes, "GLM-5.3"),
      row("glm-5.2", 1000000, no, yes, "GLM-5.2"),
      row("glm-5.1", 200000, no, yes, "GLM-5.1"),
      row("glm-5", 200000, no, yes, "GLM-5"),
      row("glm-5-turbo", 200000, no, yes, "GLM-5-Turbo"),
      row("minimax-m3", 1000000, yes, yes, "MiniMax-M3"),
      row("minimax-m2.7", 204800, no, yes, "MiniMax-M2.7"),
      row("qwen3.5-plus", 1000000, no, yes, "Qwen3.5-Plus"),
      row("deepseek-v4-flash", 1000000, no, yes, "DeepSeek-V4-Flash"),
      row("deepseek-v4-flash-0731", 1000000, no, yes, "DeepSeek-V4-Flash 0731 正式版"),
      row("hy-mt2-pro", 1000000, no, yes, "HY-MT2-Pro"),
      row("deepseek/deepseek-v4-flash-vision-exp", 1000000, yes, yes, "DeepSeek-V4-Flash-Vision-Exp"),
      row("hy-vision-2.0-instruct", 44000, yes, yes, "HY-Vision-2.0-Instruct"),
      row("glm-5.3-flash", 1000000, yes, yes, "GLM-5.3-Flash"),
  };
  return models;
}

std::span<const LLMModelInfo> xiaomiModels() {
  static const std::vector<LLMModelInfo> models{
      row("mimo-v2.6-pro", 1000000, yes, yes),
      row("mimo-v2.6-flash", 1000000, yes, yes),
      row("mimo-v2.5-pro", 1000000, yes, yes),
      row("mimo-v2.5", 1000000, no, yes),
      row("mimo-v2.5-tts", 131072, no, no),
      row("mimo-v2.5-tts-voiceclone", 131072, no, no),
      row("mimo-v2.5-tts-voicedesign", 131072, no, no),
  };
  return models;
}

// Equal to flyMuxModels today, yet stored separately; an edit there does not show up here.
std::span<const LLMModelInfo> xybbzModels() {
  static const std::vector<LLMModelInfo> models{
      row("gpt-5.5", 1000000, yes, yes),
      row("gpt-5.4", 1000000, yes, yes),
  };
  return models;
}

// glm-4.7 is the only row of the eleven without vision. Windows fall with the version: 1000000
// from glm-5.2 up, 200000 from glm-4.6 to glm-5.1, 128000 for the glm-4.5 rows.
std::span<const LLMModelInfo> zhipuModels() {
  static const std::vector<LLMModelInfo> models{
      row("glm-5.4", 1000000, yes, yes), row("glm-5.3", 1000000, yes, yes),    row("glm-5.3-flash", 1000000, yes, yes),
      row("glm-5.2", 1000000, yes, yes), row("glm-5.1", 200000, yes, yes),     row("glm-5-turbo", 200000, yes, yes),
      row("glm-5", 200000, yes, yes),    row("glm-4.7", 200000, no, yes),      row("glm-4.6", 200000, yes, yes),
      row("glm-4.5", 128000, yes, yes),  row("glm-4.5-air", 128000, yes, yes),
  };
  return models;
}
}  // namespace kivo::plugin_llm_providers
