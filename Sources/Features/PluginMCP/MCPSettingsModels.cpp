/*
 * Holds the logic behind the MCP settings page and its edit sheet, apart from drawing. Each change
 * goes to the registry first, and the connection manager is called, in a spawned task, only once
 * that write has succeeded; a failed write becomes a localized message in the model instead. The
 * page model keeps selection, search and a revision counter, while the edit model turns its text
 * fields into a server entry and back through the text helpers.
 */
#include "PluginMCP/MCPSettingsModels.hpp"

#include <algorithm>

#include "KitMCP/MCPServerConfig.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/Locale.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginMCP/MCPPlugin.hpp"
#include "PluginMCP/MCPServerText.hpp"

namespace kivo::plugin_mcp {

namespace async = platform::async;
using kit_mcp::MCPServerConfig;

std::string MCPLocalization::string(std::string_view key) {
  // The bundle is looked up once per process, whereas the locale is read on each call.
  static const std::filesystem::path bundle =
      localization_kit::KivoLocalization::bundleBesideExecutable(MCPPlugin::bundleName);
  return localization_kit::KivoLocalization::string(key, bundle, "Localizable", localization_kit::Locale::current());
}

std::string MCPLocalization::saveFailureMessage(const std::exception_ptr& error) {
  std::string text = string("Failed to save MCP configuration: %@");
  // Only the first placeholder is filled, and a translation without one is returned as it stands.
  if (const auto placeholder = text.find("%@"); placeholder != std::string::npos) {
    text.replace(placeholder, 2, kit_mcp::describeMCPError(error));
  }
  return text;
}

MCPSettingsPageModel::MCPSettingsPageModel(std::shared_ptr<MCPServerRegistry> registry,
                                           std::shared_ptr<MCPConnectionManager> manager)
    : registry_(std::move(registry)), manager_(std::move(manager)) {}

std::vector<MCPServerConfig> MCPSettingsPageModel::filteredServers() const {
  if (searchText.empty()) return registry_->servers();
  // The needle is not trimmed, so blanks typed in the search have to match too. "FS" finds a
  // server named "my-fs".
  const std::string needle = platform::unicode::lowercased(searchText);
  std::vector<MCPServerConfig> found;
  for (const auto& server : registry_->servers()) {
    if (platform::unicode::lowercased(server.name).find(needle) != std::string::npos ||
        platform::unicode::lowercased(server.command).find(needle) != std::string::npos) {
      found.push_back(server);
    }
  }
  return found;
}

std::string MCPSettingsPageModel::commandLineText(const MCPServerConfig& server) {
  // Without this case the text would end in a stray space. Command npx with the arguments -y and
  // my dir reads: npx -y "my dir".
  if (server.arguments.empty()) return server.command;
  return server.command + " " + MCPServerText::argumentsDisplayText(server.arguments);
}

void MCPSettingsPageModel::selectFirstServerIfNeeded() {
  // An id that no longer names a server still counts as a selection here, which is why
  // deleteServer clears it first.
  if (!selectedServerID && !registry_->servers().empty()) selectedServerID = registry_->servers().front().id;
}

void MCPSettingsPageModel::setServerEnabled(bool enabled, const MCPServerConfig& server) {
  // The whole entry is written back, not just the two switches, so the caller's copy should be
  // current. It must also outlive the update, as its id is read afterwards.
  auto changed = server;
  changed.enabled = enabled;
  changed.autoStart = enabled;
  try {
    registry_->update(changed);
    persistenceErrorMessage.reset();
    // The manager and id are parameters, not captures: parameters are copied into the coroutine
    // frame, while captures would die with this temporary lambda at the end of the statement.
    async::spawn([](std::shared_ptr<MCPConnectionManager> manager, std::string id, bool on) -> async::Task<void> {
      if (on) {
        co_await manager->connect(id);
      } else {
        co_await manager->disconnect(id);
      }
    }(manager_, server.id, enabled));
  } catch (...) {
    persistenceErrorMessage = MCPLocalization::saveFailureMessage(std::current_exception());
  }
  // Raised after a failure as well, so that the page is laid out afresh and the switch shows what
  // the registry holds.
  ++revision;
}

void MCPSettingsPageModel::deleteServer(const MCPServerConfig& server) {
  try {
    registry_->remove(server.id);
  } catch (...) {
    persistenceErrorMessage = MCPLocalization::saveFailureMessage(std::current_exception());
    // Nothing was removed, so the connection, the selection and the revision stay as they were.
    return;
  }
  persistenceErrorMessage.reset();
  async::spawn([](std::shared_ptr<MCPConnectionManager> manager, std::string id) -> async::Task<void> {
    co_await manager->disconnect(id);
  }(manager_, server.id));
  // The registry no longer holds the entry at this point, so the next selection comes from the
  // remaining servers. Deleting a server that is not selected leaves the selection alone.
  if (selectedServerID == server.id) selectedServerID.reset();
  selectFirstServerIfNeeded();
  ++revision;
}

MCPServerEditModel::MCPServerEditModel(std::shared_ptr<MCPServerRegistry> registry,
                                       std::shared_ptr<MCPConnectionManager> manager,
                                       std::optional<MCPServerConfig> server,
                                       std::function<void(const MCPServerConfig&)> onSaved)
    : registry_(std::move(registry)),
      manager_(std::move(manager)),
      server_(std::move(server)),
      onSaved_(std::move(onSaved)) {}

void MCPServerEditModel::loadServer() {
  if (!server_) return;
  name = server_->name;
  command = server_->command;
  argumentsText = MCPServerText::argumentsDisplayText(server_->arguments);
  transport = server_->transport;
  // An entry without a URL shows an empty field; save turns the field back into no URL for stdio.
  url = server_->url.value_or("");
  environmentText = MCPServerText::environmentText(server_->environment);
}

async::TaskHandle<void> MCPServerEditModel::save() {
  const auto trimmedName = platform::unicode::trimWhitespaceAndNewlines(name);
  const auto trimmedCommand = platform::unicode::trimWhitespaceAndNewlines(command);
  const auto trimmedURL = platform::unicode::trimWhitespaceAndNewlines(url);
  const bool http = transport == kit_mcp::MCPTransport::streamableHTTP;
  // Holds the string table key of the first check that fails; only the field the chosen transport
  // needs is required.
  std::optional<std::string> invalid;
  if (trimmedName.empty()) {
    invalid = "Name is required.";
  } else if (http && trimmedURL.empty()) {
    invalid = "URL is required for HTTP transport.";
  } else if (!http && trimmedCommand.empty()) {
    invalid = "Command is required.";
  }
  if (invalid) {
    errorMessage = MCPLocalization::string(*invalid);
    // An empty task gives the caller a handle to wait on in this case too.
    return async::spawn([]() -> async::Task<void> { co_return; }());
  }
  // A new server has an empty id, which the registry replaces, and starts enabled. An edited one
  // keeps its id and switch, with autoStart following enabled as in setServerEnabled. Arguments
  // are dropped for HTTP and the URL for stdio, while the environment is kept for both.
  MCPServerConfig entry{
      .id = server_ ? server_->id : std::string(),
      .name = trimmedName,
      .command = trimmedCommand,
      .arguments = http ? std::vector<std::string>() : MCPServerText::parseArguments(argumentsText),
      .environment = MCPServerText::parseEnvironment(environmentText),
      .transport = transport,
      .url = http ? std::optional<std::string>(trimmedURL) : std::nullopt,
      .autoStart = server_ ? server_->enabled : true,
      .enabled = server_ ? server_->enabled : true,
  };
  isSaving = true;
  errorMessage.reset();
  try {
    if (server_) {
      registry_->update(entry);
    } else {
      // The stored entry is taken back because it carries the fresh id that the reconnect needs.
      entry = registry_->add(entry);
    }
  } catch (...) {
    isSaving = false;
    errorMessage = MCPLocalization::saveFailureMessage(std::current_exception());
    return async::spawn([]() -> async::Task<void> { co_return; }());
  }
  // The model has to be owned by a shared_ptr; the reference passed here keeps it alive in the
  // task even if the sheet goes away meanwhile.
  return async::spawn(finish(shared_from_this(), std::move(entry)));
}

async::Task<void> MCPServerEditModel::finish(std::shared_ptr<MCPServerEditModel> self, MCPServerConfig stored) {
  // A disabled server is saved without connecting, and the rest runs right away.
  if (stored.enabled) co_await self->manager_->reconnect(stored.id);
  self->isSaving = false;
  if (self->onSaved_) self->onSaved_(stored);
  self->isClosed = true;
}

}  // namespace kivo::plugin_mcp
