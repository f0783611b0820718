#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kivo::provider_external_file {

// Routes a request to open a file to the handlers that plugins register. Main actor only.
class ExternalFileOpening {
 public:
  // Answers true when it has taken the file, false to let the next handler try.
  using Handler = std::function<bool(const std::filesystem::path&)>;

  virtual ~ExternalFileOpening() = default;

  // Adds a handler of the plugin. A plugin that registers again keeps its place among the plugins
  // and gains a further handler.
  virtual void registerHandler(const std::string& pluginID, Handler handler) = 0;
  // Removes every handler of the plugin; an id without handlers changes nothing.
  virtual void unregister(const std::string& pluginID) = 0;
  // Asks the handlers, plugin by plugin in the order of their first registration and each
  // plugin's in its own order, until one takes the file; false when none does.
  virtual bool open(const std::filesystem::path& file) = 0;
};

}  // namespace kivo::provider_external_file
