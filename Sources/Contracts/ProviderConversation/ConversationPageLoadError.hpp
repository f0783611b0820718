#pragma once

#include <stdexcept>

namespace kivo::provider_conversation {

// A page was asked of a persistent conversation manager that has no store.
class ConversationPageLoadError : public std::runtime_error {
 public:
  enum class Case { storageUnavailable };

  explicit ConversationPageLoadError(Case errorCase = Case::storageUnavailable)
      : std::runtime_error("storageUnavailable"), case_(errorCase) {}

  Case errorCase() const noexcept { return case_; }

 private:
  Case case_;
};

}  // namespace kivo::provider_conversation
