#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kivo::provider_chat_section {

// Remembers each width owner's ideal chat column width.
class ChatSectionWidthStoring {
 public:
  virtual ~ChatSectionWidthStoring() = default;
  virtual std::optional<double> value(const std::string& ownerID) const = 0;
  virtual void setValue(double width, const std::string& ownerID) = 0;
  virtual void removeValue(const std::string& ownerID) = 0;
};

// The widths in one binary property-list file: a dictionary from owner id to a real. The file is
// read once, at construction (missing, unreadable or of another shape: empty); every effective
// change writes the whole map atomically, creating the parent folder. Failed writes are dropped:
// the map keeps the new value in memory. Only finite widths above 0 are read back or accepted.
class FileChatSectionWidthStore final : public ChatSectionWidthStoring {
 public:
  explicit FileChatSectionWidthStore(std::filesystem::path fileURL);

  std::optional<double> value(const std::string& ownerID) const override;
  // Ignored for an empty owner id or a width that is not finite and above 0.
  void setValue(double width, const std::string& ownerID) override;
  // Writes only when the owner had an entry.
  void removeValue(const std::string& ownerID) override;

  const std::filesystem::path& fileURL() const { return fileURL_; }

 private:
  void save() const;

  const std::filesystem::path fileURL_;
  std::map<std::string, double> values_;
};

}  // namespace kivo::provider_chat_section
