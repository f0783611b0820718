#include <cmath>
#include <system_error>
#include <utility>

#include "Platform/Defaults/PropertyList.hpp"
#include "ProviderChatSection/ChatSectionWidthStoring.hpp"

namespace kivo::provider_chat_section {

namespace defaults = platform::defaults;

namespace {

bool isUsableWidth(double width) { return std::isfinite(width) && width > 0; }

// The file's map when it is a dictionary whose values are all numbers; empty otherwise.
std::map<std::string, double> readWidths(const std::filesystem::path& file) {
  std::map<std::string, double> widths;
  try {
    const auto root = defaults::readPropertyListFile(file);
    const auto* dictionary = root.as<defaults::DefaultsDictionary>();
    if (!dictionary) return {};
    for (const auto& [key, value] : *dictionary) {
      if (const auto* real = value.as<double>()) {
        widths.emplace(key, *real);
      } else if (const auto* integer = value.as<std::int64_t>()) {
        widths.emplace(key, static_cast<double>(*integer));
      } else {
        return {};
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return widths;
}

}  // namespace

FileChatSectionWidthStore::FileChatSectionWidthStore(std::filesystem::path fileURL)
    : fileURL_(std::move(fileURL)), values_(readWidths(fileURL_)) {}

std::optional<double> FileChatSectionWidthStore::value(const std::string& ownerID) const {
  auto found = values_.find(ownerID);
  if (found == values_.end() || !isUsableWidth(found->second)) return std::nullopt;
  return found->second;
}

void FileChatSectionWidthStore::setValue(double width, const std::string& ownerID) {
  if (ownerID.empty() || !isUsableWidth(width)) return;
  values_[ownerID] = width;
  save();
}

void FileChatSectionWidthStore::removeValue(const std::string& ownerID) {
  if (values_.erase(ownerID) == 0) return;
  save();
}

void FileChatSectionWidthStore::save() const {
  try {
    std::error_code error;
    std::filesystem::create_directories(fileURL_.parent_path(), error);
    if (error) return;
    defaults::DefaultsDictionary dictionary;
    for (const auto& [ownerID, width] : values_) dictionary.emplace(ownerID, width);
    defaults::writePropertyListFile(fileURL_, defaults::DefaultsValue(std::move(dictionary)));
  } catch (const std::exception&) {
    // A failed save is dropped: the widths stay in memory.
  }
}

}  // namespace kivo::provider_chat_section
