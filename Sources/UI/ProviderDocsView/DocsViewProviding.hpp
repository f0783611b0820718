#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::provider_docs_view {

// One documentation page, identified by `id` within its list. Copies share the builder, which
// runs at each makeView call, never at construction.
struct DocsEntry {
  std::string id;
  // The page's title in a list of pages.
  std::string name;
  ui_core::AnyViewFactory makeView;
};

// Which list was set.
enum class DocsViewEvent { aboutEntriesChanged, manualEntriesChanged };

// Ends an observation on cancel(). Releasing the handle does not: the callback stays until
// cancel() or until the registry goes away.
using DocsViewObserverHandle = platform::observation::ObservationHandle;

// A handle whose cancel() does nothing, for registries that set up no observation.
std::shared_ptr<DocsViewObserverHandle> makeNoopDocsViewObserverHandle();

// The registry of the shell's documentation: about pages (what a plugin is) and manual pages (how
// to use it), two independent lists. Main actor only: observers are called there, synchronously,
// from inside the operation that set a list.
class DocsViewProviding {
 public:
  using Observer = std::function<void(DocsViewEvent)>;

  virtual ~DocsViewProviding() = default;

  [[nodiscard]] virtual std::shared_ptr<DocsViewObserverHandle> observe(Observer callback) = 0;
  virtual std::vector<DocsEntry> aboutEntries() const = 0;
  virtual std::vector<DocsEntry> manualEntries() const = 0;
  // Store the list exactly as given and announce it, every call.
  virtual void setAboutEntries(std::vector<DocsEntry> entries) = 0;
  virtual void setManualEntries(std::vector<DocsEntry> entries) = 0;

  // Default: appends the page unless its list has one of that id (the first wins), setting the
  // list in both cases.
  virtual void registerAboutEntry(const DocsEntry& entry);
  virtual void registerManualEntry(const DocsEntry& entry);
  // Default: sets both lists without the pages of that id, about first, also when none had it.
  virtual void removeEntry(const std::string& id);
};

}  // namespace kivo::provider_docs_view
