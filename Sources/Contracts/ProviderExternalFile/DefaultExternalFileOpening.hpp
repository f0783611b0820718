#pragma once

#include <map>
#include <string>
#include <vector>

#include "ProviderExternalFile/ExternalFileOpening.hpp"

namespace kivo::provider_external_file {

// The in-memory service: nothing is kept across a restart. Every handler receives the file in its
// resolved form: the path made normal (dot and dot-dot components resolved) and then its symbolic
// links resolved as far as the path exists.
class DefaultExternalFileOpening final : public ExternalFileOpening {
 public:
  void registerHandler(const std::string& pluginID, Handler handler) override;
  void unregister(const std::string& pluginID) override;
  bool open(const std::filesystem::path& file) override;

  const std::vector<std::string>& registrationOrder() const noexcept { return registrationOrder_; }

 private:
  // A plugin id is in registrationOrder_ exactly once when it has handlers, never otherwise.
  std::map<std::string, std::vector<Handler>> handlersByPlugin_;
  std::vector<std::string> registrationOrder_;
};

}  // namespace kivo::provider_external_file
