#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kivo::ui_core {

// Remembers, per owner id, the length (a rail width, a footer height, a chat column width) the user
// last gave the pane that owner sizes.
class OwnerLengthStoring {
 public:
  virtual ~OwnerLengthStoring() = default;
  virtual std::optional<double> value(const std::string& ownerID) const = 0;
  virtual void setValue(double length, const std::string& ownerID) = 0;
  virtual void removeValue(const std::string& ownerID) = 0;
};

// The length an owner comes back with: the store's value for it when there is one, else `ideal`,
// limited by `clamp`.
template <class Clamp>
double restoredLength(const OwnerLengthStoring* store, const std::string& ownerID, double ideal, Clamp clamp) {
  const auto saved = store ? store->value(ownerID) : std::nullopt;
  return clamp(saved.value_or(ideal));
}

// The remembered lengths of the workbench's resizable panes, per owner id, in one binary property
// list (root: a dictionary of owner id to real). Loading takes any property-list format and never
// writes: a missing or unreadable file, or a root that is not a dictionary of string to number,
// gives an empty map, and the next write replaces it. Every accepted change rewrites the whole file
// atomically (directories 0700, file 0600), on the thread of a running Platform/Paths
// BackgroundWriter where there is one (a store made meanwhile loads what that write holds);
// failures are skipped silently and the map keeps the new state. Nothing in the server makes one: a host that keeps pane sizes chooses the file. No lock:
// one thread at a time.
class OwnerLengthFile : public OwnerLengthStoring {
 public:
  explicit OwnerLengthFile(std::filesystem::path fileURL);

  // The owner's length when there is one and it is finite and greater than 0.
  std::optional<double> value(const std::string& ownerID) const override;
  // Ignored for an empty owner id or a length that is not finite and greater than 0; else stored
  // and written, also when unchanged.
  void setValue(double length, const std::string& ownerID) override;
  // Removes and writes when the owner has an entry (also one that value() does not report).
  void removeValue(const std::string& ownerID) override;

  const std::filesystem::path& fileURL() const { return file_; }

 private:
  void save() const;

  std::filesystem::path file_;
  std::map<std::string, double> values_;
};

}  // namespace kivo::ui_core
