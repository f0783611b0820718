/*
 * Gives the preparation modes and estimate sources their text names and settles which model a
 * preparation request is for. The request's constructor folds a complete fallback pair into the
 * model id, and the two accessors then prefer that id over the fallback fields.
 */
#include "ProviderLLMContext/LLMContextPreparation.hpp"

namespace kivo::provider_llm_context {

std::string_view toString(LLMContextPreparationMode mode) {
  switch (mode) {
    case LLMContextPreparationMode::prewarm:
      return "prewarm";
    case LLMContextPreparationMode::beforeSend:
      return "beforeSend";
    case LLMContextPreparationMode::emergency:
      return "emergency";
  }
  // Only a value outside the named cases gets here; it reads as the ordinary send mode.
  return "beforeSend";
}

// Compares against toString, so a new mode needs both a case there and a place in this list. Text
// that matches no name exactly gives none.
std::optional<LLMContextPreparationMode> preparationModeFromString(std::string_view raw) {
  for (auto mode : {LLMContextPreparationMode::prewarm, LLMContextPreparationMode::beforeSend,
                    LLMContextPreparationMode::emergency}) {
    if (toString(mode) == raw) return mode;
  }
  return std::nullopt;
}

std::string_view toString(LLMContextEstimateSource source) {
  switch (source) {
    case LLMContextEstimateSource::exact:
      return "exact";
    case LLMContextEstimateSource::estimated:
      return "estimated";
    case LLMContextEstimateSource::fallback:
      return "fallback";
  }
  return "estimated";
}

// Works like the mode lookup above: the list here decides which sources can be read back.
std::optional<LLMContextEstimateSource> estimateSourceFromString(std::string_view raw) {
  for (auto source :
       {LLMContextEstimateSource::exact, LLMContextEstimateSource::estimated, LLMContextEstimateSource::fallback}) {
    if (toString(source) == raw) return source;
  }
  return std::nullopt;
}

LLMContextPreparationRequest::LLMContextPreparationRequest(platform::foundation::UUID conversationID,
                                                           std::optional<kit_llm::LLMModelID> modelID,
                                                           std::optional<std::string> fallbackProviderID,
                                                           std::optional<std::string> fallbackModel,
                                                           LLMContextBudget budget, LLMContextPreparationMode mode)
    : conversationID(conversationID),
      modelID(std::move(modelID)),
      fallbackProviderID(std::move(fallbackProviderID)),
      fallbackModel(std::move(fallbackModel)),
      budget(budget),
      mode(mode) {
  // The explicit this-> matters: the parameters have the same names and were moved from in the
  // initialiser list. Both fallback parts are needed; a model id passed in is kept, whatever the
  // fallbacks say.
  if (!this->modelID && this->fallbackProviderID && this->fallbackModel) {
    this->modelID = kit_llm::LLMModelID::make(*this->fallbackProviderID, *this->fallbackModel);
  }
}

// With just a fallback model given, the request has no model id, so this returns none while
// modelName still returns that model.
std::optional<std::string> LLMContextPreparationRequest::providerID() const {
  if (modelID) return modelID->providerID();
  return fallbackProviderID;
}

std::optional<std::string> LLMContextPreparationRequest::modelName() const {
  if (modelID) return modelID->modelID();
  return fallbackModel;
}

}  // namespace kivo::provider_llm_context
