/*
 * Holds one process-wide store behind a mutex and fills it with the standard defaults at the first
 * read that finds none.
 */
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"

#include <mutex>

#include "Platform/Defaults/UserDefaults.hpp"

namespace kivo::provider_llm_manager {

namespace {

std::mutex storeLock;
std::shared_ptr<platform::defaults::UserDefaults> currentStore;

}  // namespace

std::shared_ptr<platform::defaults::UserDefaults> LLMManagerUserDefaults::store() {
  std::lock_guard lock(storeLock);
  if (!currentStore) currentStore = platform::defaults::UserDefaults::standard();
  return currentStore;
}

void LLMManagerUserDefaults::setStore(std::shared_ptr<platform::defaults::UserDefaults> store) {
  std::lock_guard lock(storeLock);
  // Setting null makes the next store() call return to the standard defaults.
  currentStore = std::move(store);
}

}  // namespace kivo::provider_llm_manager
