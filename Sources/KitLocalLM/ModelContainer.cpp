/*
 * Keeps a model, its tokenizer and its configuration together, and hands out references to the
 * last two that are valid while the container lives. Loading reports its failure through the
 * returned task.
 */
#include "KitLocalLM/ModelContainer.hpp"

#include "KitLocalLM/RuntimeFailure.hpp"

namespace kivo::kit_local_lm {

struct ModelContainer::Model {};

ModelContainer::ModelContainer(std::shared_ptr<const Model> model, std::shared_ptr<const Tokenizing> tokenizer,
                               ModelConfiguration configuration)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), configuration_(std::move(configuration)) {}

ModelContainer::~ModelContainer() = default;

const ModelConfiguration& ModelContainer::configuration() const { return configuration_; }
const std::shared_ptr<const Tokenizing>& ModelContainer::tokenizer() const { return tokenizer_; }

platform::async::Task<std::shared_ptr<ModelContainer>> ModelContainer::load(
    std::filesystem::path directory, std::shared_ptr<const TokenizerLoading>, LoadOptions) {
  throw RuntimeFailure("this build of the on-device runtime cannot load models yet: " + directory.string());
  // The co_return is what makes this function a coroutine, so the throw above goes to the task's
  // promise instead of straight out of the call.
  co_return nullptr;
}

}  // namespace kivo::kit_local_lm
