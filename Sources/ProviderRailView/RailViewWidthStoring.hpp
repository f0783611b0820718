#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ProviderRailView/OwnerLengthFile.hpp"

namespace kivo::provider_rail_view {

// Remembers, per width owner, the ideal rail width the user last gave it.
class RailViewWidthStoring {
 public:
  virtual ~RailViewWidthStoring() = default;
  virtual std::optional<double> value(const std::string& ownerID) const = 0;
  virtual void setValue(double width, const std::string& ownerID) = 0;
  virtual void removeValue(const std::string& ownerID) = 0;
};

// All owners' rail widths in one binary property list at a place its creator chooses (nothing in
// the server makes one). Saved values that are not finite and positive stay in the file but read
// as none.
class FileRailViewWidthStore : public RailViewWidthStoring {
 public:
  explicit FileRailViewWidthStore(std::filesystem::path fileURL) : file_(std::move(fileURL)) {}

  std::optional<double> value(const std::string& ownerID) const override { return file_.value(ownerID); }
  void setValue(double width, const std::string& ownerID) override { file_.setValue(width, ownerID); }
  void removeValue(const std::string& ownerID) override { file_.removeValue(ownerID); }

  const std::filesystem::path& fileURL() const { return file_.file(); }

 private:
  OwnerLengthFile file_;
};

}  // namespace kivo::provider_rail_view
