#include "ProviderDocsView/DocsViewProviding.hpp"

#include <algorithm>

#include "Platform/Observation/NoopObservationHandle.hpp"

namespace kivo::provider_docs_view {
namespace {

std::vector<DocsEntry> withEntry(std::vector<DocsEntry> entries, const DocsEntry& entry) {
  const bool present = std::any_of(entries.begin(), entries.end(),
                                   [&entry](const DocsEntry& existing) { return existing.id == entry.id; });
  if (!present) entries.push_back(entry);
  return entries;
}

std::vector<DocsEntry> withoutID(std::vector<DocsEntry> entries, const std::string& id) {
  std::erase_if(entries, [&id](const DocsEntry& entry) { return entry.id == id; });
  return entries;
}

}  // namespace

std::shared_ptr<DocsViewObserverHandle> makeNoopDocsViewObserverHandle() {
  return std::make_shared<platform::observation::NoopObservationHandle>();
}

void DocsViewProviding::registerAboutEntry(const DocsEntry& entry) {
  setAboutEntries(withEntry(aboutEntries(), entry));
}

void DocsViewProviding::registerManualEntry(const DocsEntry& entry) {
  setManualEntries(withEntry(manualEntries(), entry));
}

void DocsViewProviding::removeEntry(const std::string& id) {
  setAboutEntries(withoutID(aboutEntries(), id));
  setManualEntries(withoutID(manualEntries(), id));
}

}  // namespace kivo::provider_docs_view
