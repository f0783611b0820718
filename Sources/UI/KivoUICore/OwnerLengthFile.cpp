/*
 * Keeps one length per owner id in a map that is filled from a property list at construction and
 * answers lookups from memory. A change goes into the map first and is then written out whole, so
 * a failed write leaves the running object's state intact. Lengths are checked both when set and
 * when read, since loading lets every number through.
 */
#include "KivoUICore/OwnerLengthFile.hpp"

#include <cmath>
#include <system_error>
#include <utility>

#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::ui_core {

namespace defaults = platform::defaults;

namespace {

std::map<std::string, double> load(const std::filesystem::path& file) {
  std::error_code error;
  // Another store's write of the file that has not reached it yet is what the file is to hold.
  const auto bytes = platform::paths::readFileAsWritten(file, error);
  if (!bytes) return {};
  try {
    const auto root = defaults::parsePropertyList(*bytes);
    const auto* dictionary = root.as<defaults::DefaultsDictionary>();
    if (!dictionary) return {};
    std::map<std::string, double> values;
    // Integers count as lengths too, so an entry stored as 240 loads as 240.0. One value of
    // another type discards all the entries, not just its own.
    for (const auto& [key, value] : *dictionary) {
      if (const auto* real = value.as<double>())
        values[key] = *real;
      else if (const auto* integer = value.as<std::int64_t>())
        values[key] = static_cast<double>(*integer);
      else
        return {};
    }
    return values;
  } catch (const defaults::PropertyListError&) {
    return {};
  }
}

bool isUsable(double length) { return std::isfinite(length) && length > 0; }

}  // namespace

// load() reads file_, which is ready by then only because the class declares it before values_.
OwnerLengthFile::OwnerLengthFile(std::filesystem::path fileURL) : file_(std::move(fileURL)), values_(load(file_)) {}

std::optional<double> OwnerLengthFile::value(const std::string& ownerID) const {
  auto found = values_.find(ownerID);
  // A loaded 0 or negative number stays in the map and goes out again with later saves, but reads
  // as no value.
  if (found == values_.end() || !isUsable(found->second)) return std::nullopt;
  return found->second;
}

void OwnerLengthFile::setValue(double length, const std::string& ownerID) {
  if (ownerID.empty() || !isUsable(length)) return;
  values_[ownerID] = length;
  save();
}

void OwnerLengthFile::removeValue(const std::string& ownerID) {
  if (values_.erase(ownerID) == 0) return;
  save();
}

void OwnerLengthFile::save() const {
  std::error_code error;
  // A bare file name has no parent path, so there is no directory to make and `error` stays clear.
  if (!file_.parent_path().empty()) platform::paths::createDirectories(file_.parent_path(), error);
  if (error) return;
  defaults::DefaultsDictionary dictionary;
  for (const auto& [owner, length] : values_) dictionary.emplace(owner, defaults::DefaultsValue(length));
  try {
    const auto bytes = defaults::serializeBinaryPropertyList(defaults::DefaultsValue(std::move(dictionary)));
    (void)platform::paths::writeFileAtomicallyInBackground(file_, bytes, {});
  } catch (const defaults::PropertyListError&) {
  }
}

}  // namespace kivo::ui_core
