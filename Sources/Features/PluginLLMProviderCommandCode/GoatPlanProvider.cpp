/*
 * Builds the fixed description of one chat provider and works out the model list it shows. The
 * constructor hands the built-in rows to the base class; models() then puts the list together
 * again on each call, so a refresh needs no further step to become visible. A refresh fetches
 * first and writes afterwards, to this object and to the cache, and models() prefers the copy in
 * the object. Model ids are the key of the whole merge and are compared as exact text, case
 * included.
 */
#include "PluginLLMProviderCommandCode/GoatPlanProvider.hpp"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "KitLLM/Vendor/VendorLLMProviderDetail.hpp"

namespace kivo::plugin_llm_provider_command_code {

namespace {

using kit_llm::LLMModelInfo;
using platform::async::Task;

// Plain pointers to literals let the table be constexpr; goatPlanInfo() turns each row into a full
// record.
struct CatalogueRow {
  const char* id;
  const char* displayName;
  // Counted in tokens. It serves as the fallback in combined() when the service gives no usable
  // size.
  std::int64_t contextWindowSize;
  // Entries parsed from the service carry false for vision, so this column is what keeps it on
  // after a merge: "deepseek/deepseek-v4.1-flash" stays true although its remote entry says false.
  bool supportsVision;
};

// The order of the rows is the order of the merged list, since mergeModels() walks the built-in
// models first. Keep each id unique: the built-in pass adds every row without asking whether its
// id was listed before. An id spelled differently from the service's shows up as two models, one
// from here and one from the answer.
constexpr CatalogueRow catalogue[] = {
    {"claude-sonnet-5", "Claude Sonnet 5", 1000000, false},
    {"claude-sonnet-4-6", "Claude Sonnet 4.6", 1000000, false},
    {"claude-fable-5-1", "Claude Fable 5.1", 1000000, false},
    {"claude-fable-5", "Claude Fable 5", 1000000, false},
    {"claude-opus-5", "Claude Opus 5", 1000000, false},
    {"claude-opus-4-8", "Claude Opus 4.8", 1000000, false},
    {"claude-opus-4-7", "Claude Opus 4.7", 1000000, false},
    {"claude-haiku-4-5-20251001", "Claude Haiku 4.5", 200000, false},
    {"gpt-5.6-sol", "GPT-5.6 Sol", 1050000, false},
    {"gpt-5.6-terra", "GPT-5.6 Terra", 1050000, false},
    {"gpt-5.6-luna", "GPT-5.6 Luna", 1050000, false},
    {"gpt-5.5", "GPT-5.5", 400000, false},
    {"gpt-5.4", "GPT-5.4", 1050000, false},
    {"gpt-5.3-codex", "GPT-5.3 Codex", 400000, false},
    {"gpt-5.4-mini", "GPT-5.4 Mini", 400000, false},
    {"deepseek/deepseek-v4-pro", "DeepSeek V4 Pro", 1000000, false},
    {"deepseek/deepseek-v4-flash", "DeepSeek V4 Flash", 1000000, false},
    {"deepseek/deepseek-v4-flash-vision-exp", "DeepSeek V4 Flash Vision", 1000000, false},
    {"deepseek/deepseek-v4-flash-fast", "DeepSeek V4 Flash Fast", 1000000, false},
    {"deepseek/deepseek-v4.1-flash", "DeepSeek V4.1 Flash", 1000000, true},
    {"moonshotai/Kimi-K3", "Kimi K3", 1000000, false},
    {"moonshotai/Kimi-K2.7-Code", "Kimi K2.7 Code", 256000, false},
    {"moonshotai/Kimi-K2.7-Code-Highspeed", "Kimi K2.7 Code HighSpeed", 262000, false},
    {"moonshotai/Kimi-K2.6", "Kimi K2.6", 256000, false},
    {"moonshotai/Kimi-K2.5", "Kimi K2.5", 256000, false},
    {"z-ai/glm-5.3-flash", "GLM-5.3 Flash", 1048576, false},
    {"zai-org/GLM-5.3", "GLM-5.3", 1000000, false},
    {"zai-org/GLM-5.2", "GLM-5.2", 1000000, false},
    {"zai-org/GLM-5.2-Fast", "GLM-5.2 Fast", 1000000, false},
    {"zai-org/GLM-5.1", "GLM-5.1", 200000, false},
    {"zai-org/GLM-5", "GLM-5", 200000, false},
    {"MiniMaxAI/MiniMax-M3", "MiniMax M3", 1000000, false},
    {"MiniMaxAI/MiniMax-M2.7", "MiniMax M2.7", 200000, false},
    {"MiniMaxAI/MiniMax-M2.5", "MiniMax M2.5", 200000, false},
    {"xiaomi/mimo-v2.5-pro", "MiMo V2.5 Pro", 1000000, false},
    {"xiaomi/mimo-v2.5", "MiMo V2.5", 1000000, false},
    {"Qwen/Qwen3.8-Max-0902", "Qwen 3.8 Max 0902", 1000000, false},
    {"Qwen/Qwen3.8-Max", "Qwen 3.8 Max", 1000000, false},
    {"Qwen/Qwen3.8-27B", "Qwen 3.8 27B", 262144, false},
    {"Qwen/Qwen3.8-Flash", "Qwen 3.8 Flash", 1000000, false},
    {"Qwen/Qwen3.7-Max", "Qwen 3.7 Max", 1000000, false},
    {"Qwen/Qwen3.7-Plus", "Qwen 3.7 Plus", 1000000, false},
    {"Qwen/Qwen3.7-Flash", "Qwen 3.7 Flash", 1000000, false},
    {"Qwen/Qwen3.6-Max-Preview", "Qwen 3.6 Max Preview", 200000, false},
    {"Qwen/Qwen3.6-Plus", "Qwen 3.6 Plus", 1000000, false},
    {"stepfun/Step-3.7-Flash", "Step 3.7 Flash", 256000, false},
    {"stepfun/Step-3.5-Flash", "Step 3.5 Flash", 262144, false},
    {"tencent/hy3-paid", "Tencent Hy3", 262144, false},
    {"tencent/hy4-preview", "Tencent Hy4 Preview", 1048576, false},
    {"google/gemini-3.8-flash", "Gemini 3.8 Flash", 1000000, false},
    {"google/gemini-3.7-flash", "Gemini 3.7 Flash", 1048576, false},
    {"google/gemini-3.6-flash", "Gemini 3.6 Flash", 1000000, false},
    {"google/gemini-3.5-flash", "Gemini 3.5 Flash", 1000000, false},
    {"google/gemini-3.5-flash-lite", "Gemini 3.5 Flash Lite", 1000000, false},
    {"google/gemini-3.1-flash-lite", "Gemini 3.1 Flash Lite", 1000000, false},
    {"meituan/LongCat-2.0", "LongCat 2.0", 1048576, false},
    {"sakana/fugu-ultra", "Fugu Ultra", 1000000, false},
    {"nvidia/nemotron-3-ultra-550b-a55b", "Nemotron 3 Ultra", 262144, false},
    {"thinkingmachines/inkling", "Inkling", 256000, false},
    {"thinkingmachines/inkling-small", "Inkling Small", 1000000, false},
    {"poolside/laguna-s-2.1-free", "Laguna S 2.1", 262144, false},
    {"inclusionai/ling-3.0-flash-sante:free", "Ling 3.0 Flash Sante", 262144, false},
    {"meta/muse-spark-1.1", "Muse Spark 1.1", 1048576, false},
    {"meta/muse-spark-1.2", "Muse Spark 1.2", 1048576, false},
    {"meta/muse-spark-1.2-contributor", "Muse Spark 1.2 Contributor", 1048576, false},
    {"meta/muse-spark-1.3", "Muse Spark 1.3", 1048576, false},
    {"meta/muse-spark-1.3-contributor", "Muse Spark 1.3 Contributor", 1048576, false},
    {"xai/grok-4.5", "Grok 4.5", 500000, false},
    {"xai/grok-4.6", "Grok 4.6", 500000, false},
};

// Runs while the base class is being constructed, before the provider's own members exist, so it
// may use static data only. The model id named in the call below is also a catalogue row; rename
// both together.
kit_llm::LLMProviderInfo goatPlanInfo() {
  std::vector<LLMModelInfo> models;
  for (const CatalogueRow& row : catalogue) {
    // The flags follow the order seen in combined(): streaming on, vision from the row, tools on,
    // not retired.
    models.emplace_back(row.id, row.displayName, row.contextWindowSize, std::nullopt, std::nullopt, true,
                        row.supportsVision, true, false, std::nullopt);
  }
  return kit_llm::LLMProviderInfo(std::string(GoatPlanProvider::providerID), "CommandCode GoatPlan",
                                  "CommandCode GoatPlan 多模型订阅服务", "deepseek/deepseek-v4-flash",
                                  std::move(models), false, "https://commandcode.ai/",
                                  kit_llm::LLMProviderType::cloudService, kit_llm::LLMProviderAPIFormat::openAI,
                                  "Halverd_ApiKey_CommandCodeGoatPlan", std::nullopt);
}

// Makes zero and negative sizes count as unknown: 0 gives nothing, 1 gives 1.
std::optional<std::int64_t> positive(const std::optional<std::int64_t>& value) {
  return value && *value >= 1 ? value : std::nullopt;
}

// A remote entry laid over the entry already known for its id.
LLMModelInfo combined(const LLMModelInfo& remote, const LLMModelInfo& known) {
  // The remote size wins when it is usable. A remote 400000 over a known 1000000 gives 400000; a
  // remote 0 or none gives 1000000.
  auto context = positive(remote.contextWindowSize);
  if (!context) context = positive(known.contextWindowSize);
  if (!context) return remote;
  // Vision is the one flag taken from both sides, because the service's list does not state it.
  // The other flags are the remote entry's.
  return LLMModelInfo(remote.id, remote.displayName, context, std::nullopt, std::nullopt, remote.supportsStreaming,
                      remote.supportsVision || known.supportsVision, remote.supportsTools, remote.isRetired,
                      std::nullopt);
}

}  // namespace

// `apiBase` is read for the model list address and then moved into apiBase_. This works because
// members are initialised in the order of their declaration, where remoteModelSource_ stands
// before apiBase_; swapping the two in the class would build the address from a string already
// moved away.
GoatPlanProvider::GoatPlanProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                                   std::shared_ptr<CommandCodeLocalStore> modelListCache, std::string apiBase)
    : UserModelEditableProvider(goatPlanInfo(), std::move(apiService),
                                std::string(kit_user_models::UserModelStore::defaultFileName)),
      modelListCache_(std::move(modelListCache)),
      remoteModelSource_{apiBase + std::string(modelsPath), std::nullopt},
      apiBase_(std::move(apiBase)) {}

GoatPlanProvider::GoatPlanProvider(std::shared_ptr<kit_llm::VendorAPIService> apiService)
    : GoatPlanProvider(std::move(apiService), std::make_shared<CommandCodeLocalStore>()) {}

// Chat requests and the model list share one base. The path starts with "/", so a base that ended
// in one would give a double slash.
std::optional<kit_llm::OpenAICompatibleProviderConfiguration> GoatPlanProvider::openAICompatibleConfiguration() const {
  return kit_llm::OpenAICompatibleProviderConfiguration(apiBase_ + std::string(chatCompletionsPath), {}, {}, true,
                                                        false, false, false, {});
}

std::vector<LLMModelInfo> GoatPlanProvider::mergeModels(const std::vector<LLMModelInfo>& builtIn,
                                                        const std::vector<LLMModelInfo>& remote) {
  // An empty list means that nothing is known from the service, not that it offers no models.
  if (remote.empty()) return builtIn;
  std::unordered_map<std::string, LLMModelInfo> index;
  // Should an id occur twice in `builtIn`, the last entry is the one kept in the index.
  for (const LLMModelInfo& model : builtIn) index.insert_or_assign(model.id, model);
  for (const LLMModelInfo& model : remote) {
    const auto known = index.find(model.id);
    if (known == index.end()) {
      index.emplace(model.id, model);
    } else {
      // A repeated remote id is laid over the result so far. With 200000 built in, a first entry
      // of 400000 and a second without a size, the model ends with 400000 and the second entry's
      // name.
      known->second = combined(model, known->second);
    }
  }
  std::vector<LLMModelInfo> merged;
  std::unordered_set<std::string> listed;
  for (const LLMModelInfo& model : builtIn) {
    listed.insert(model.id);
    // at() cannot throw here, as each built-in id was indexed above. Models that the service
    // leaves out of its answer stay listed with their built-in values.
    merged.push_back(index.at(model.id));
  }
  // A new id is listed as its first remote entry.
  for (const LLMModelInfo& model : remote) {
    // insert() reports true just the first time an id is seen, which drops built-in ids and
    // repeats alike. Built-in A, B with remote C, A, C gives A, B, C.
    if (listed.insert(model.id).second) merged.push_back(model);
  }
  return merged;
}

std::vector<LLMModelInfo> GoatPlanProvider::models() const {
  std::vector<LLMModelInfo> remote = fetchedRemoteModels_;
  // parseModels() never returns an empty list, so empty here means that no refresh has succeeded
  // yet in this object. The cache is then asked on each call; if it has nothing either, the
  // built-in list is used alone.
  if (remote.empty()) {
    if (auto cached = modelListCache_->loadModels()) remote = std::move(cached->models);
  }
  return mergedModels(mergeModels(providerInfo().models, remote));
}

// Static, with the owner passed by value: the coroutine's frame then holds the provider across the
// wait, which `this` alone would not do.
Task<void> GoatPlanProvider::refresh(std::shared_ptr<GoatPlanProvider> self) {
  // A copy in the frame, because fetchModels() is itself a coroutine that reads the source's
  // endpoint.
  const RemoteModelSource source = self->remoteModelSource_;
  // No key is passed, so fetchModels() adds no Authorization header.
  Task<std::vector<LLMModelInfo>> fetching = source.fetchModels(std::nullopt, self->apiService());
  std::vector<LLMModelInfo> models = co_await std::move(fetching);
  const auto now = platform::foundation::Date::now();
  // An error of the fetch leaves before this point, keeping the old list and date. There is no
  // suspension between these writes, so other main actor code cannot see a new list with an old
  // date. The cache gets the same `now` as the member.
  self->fetchedRemoteModels_ = models;
  self->remoteSyncDate_ = now;
  self->modelListCache_->saveModels(models, now);
}

// The members are changed without a lock, hence the main actor. shared_from_this() throws
// std::bad_weak_ptr when no shared_ptr owns the provider.
Task<void> GoatPlanProvider::refreshModels() { return kit_llm::detail::onMainActor(refresh(shared_from_this())); }

}  // namespace kivo::plugin_llm_provider_command_code
