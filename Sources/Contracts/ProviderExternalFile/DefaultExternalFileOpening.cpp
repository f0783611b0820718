#include "ProviderExternalFile/DefaultExternalFileOpening.hpp"

#include <algorithm>
#include <system_error>

#include "Platform/Async/MainActor.hpp"

namespace kivo::provider_external_file {

namespace {

std::filesystem::path resolved(const std::filesystem::path& file) {
  const std::filesystem::path normal = file.lexically_normal();
  std::error_code error;
  std::filesystem::path real = std::filesystem::weakly_canonical(normal, error);
  return error ? normal : real;
}

}  // namespace

void DefaultExternalFileOpening::registerHandler(const std::string& pluginID, Handler handler) {
  platform::async::assertMainActor("DefaultExternalFileOpening::registerHandler");
  auto [entry, inserted] = handlersByPlugin_.try_emplace(pluginID);
  if (inserted) registrationOrder_.push_back(pluginID);
  entry->second.push_back(std::move(handler));
}

void DefaultExternalFileOpening::unregister(const std::string& pluginID) {
  platform::async::assertMainActor("DefaultExternalFileOpening::unregister");
  if (handlersByPlugin_.erase(pluginID) == 0) return;
  std::erase(registrationOrder_, pluginID);
}

bool DefaultExternalFileOpening::open(const std::filesystem::path& file) {
  platform::async::assertMainActor("DefaultExternalFileOpening::open");
  const std::filesystem::path target = resolved(file);
  // A copy: a handler may register or unregister while it runs.
  const auto order = registrationOrder_;
  for (const auto& pluginID : order) {
    const auto handlers = handlersByPlugin_.find(pluginID);
    if (handlers == handlersByPlugin_.end()) continue;
    const std::vector<Handler> list = handlers->second;
    for (const auto& handler : list) {
      if (handler(target)) return true;
    }
  }
  return false;
}

}  // namespace kivo::provider_external_file
