#include "Platform/Defaults/UserDefaults.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "Platform/Defaults/PersistentDomain.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::platform::defaults {
namespace {

const std::string& checkedDomain(const std::string& domain) {
  if (domain.empty() || domain == "." || domain == ".." ||
      domain.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    throw std::invalid_argument("user defaults: unusable domain name \"" + domain + "\"");
  }
  return domain;
}

std::filesystem::path domainFile(const std::string& domain) {
  auto preferences = paths::preferencesDirectory();
  if (!preferences) return {};
  return *preferences / domain / (domain + ".plist");
}

// Failures that say nothing about the file itself: it may well read fine a moment later.
bool isTransient(const std::error_code& error) {
  return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
         error == std::errc::not_enough_memory || error == std::errc::interrupted ||
         error == std::errc::resource_unavailable_try_again;
}

template <class T>
std::optional<T> valueAs(const std::optional<DefaultsValue>& value) {
  if (value) {
    if (const T* typed = value->as<T>()) return *typed;
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  static const std::shared_ptr<UserDefaults> instance = std::make_shared<UserDefaults>(standardDomain);
  return instance;
}

UserDefaults::UserDefaults(std::string domain)
    : domain_(std::move(domain)), fileURL_(domainFile(checkedDomain(domain_))) {}

UserDefaults::UserDefaults(std::string domain, std::filesystem::path fileURL)
    : domain_(std::move(domain)), fileURL_(std::move(fileURL)) {}

UserDefaults::~UserDefaults() {
  // A write this object asked for tells it its result: wait for that one alone, so that an object
  // that never wrote (one made to learn a domain's file) never waits for the disk.
  {
    std::lock_guard lock(mutex_);
    if (unanswered_ == 0) return;
  }
  paths::waitForBackgroundWrites(fileURL_);
}

DefaultsDictionary& UserDefaults::loadedValues() const {
  if (values_) return *values_;
  values_.emplace();
  fileBlocked_ = false;
  if (fileURL_.empty()) return *values_;
  std::error_code error;
  // A write of the file still on its way (this domain changed through another object) is what the
  // file is about to hold.
  auto bytes = paths::readFileAsWritten(fileURL_, error);
  if (!bytes) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return *values_;
    if (isTransient(error)) {
      fileBlocked_ = true;
      return *values_;
    }
  } else {
    try {
      DefaultsValue root = parsePropertyList(*bytes);
      if (auto* dictionary = root.as<DefaultsDictionary>()) {
        *values_ = std::move(*dictionary);
        return *values_;
      }
    } catch (const PropertyListError&) {
    }
  }
  paths::moveAside(fileURL_, error);
  if (error) fileBlocked_ = true;
  return *values_;
}

bool UserDefaults::persist() {
  pending_ = true;
  writing_ = false;
  // Whatever an earlier write still on its way reports, these values are not yet in the file.
  const std::uint64_t write = ++writes_;
  if (fileURL_.empty() || fileBlocked_ || !values_) return false;
  std::error_code error;
  if (fileURL_.has_parent_path()) {
    paths::createDirectories(fileURL_.parent_path(), error);
    if (error) return false;
  }
  std::string bytes;
  try {
    bytes = serializeBinaryPropertyList(*values_);
  } catch (const PropertyListError&) {
    return false;
  }
  const auto written =
      paths::writeFileAtomicallyInBackground(fileURL_, std::move(bytes), [this, write](const std::error_code& error) {
        std::lock_guard lock(mutex_);
        --unanswered_;
        // An earlier write's result says nothing of the values a later one holds.
        if (write != writes_) return;
        writing_ = false;
        pending_ = static_cast<bool>(error);
      });
  writing_ = !written;
  if (writing_) ++unanswered_;
  pending_ = written && *written;
  return written && !*written;
}

std::optional<DefaultsValue> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto& values = loadedValues();
  auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return false;
  if (const bool* flag = value->as<bool>()) return *flag;
  if (const std::int64_t* integer = value->as<std::int64_t>()) return *integer != 0;
  if (const double* real = value->as<double>()) return *real != 0;
  return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
  auto value = objectForKey(key);
  if (!value) return 0;
  if (const std::int64_t* integer = value->as<std::int64_t>()) return *integer;
  if (const bool* flag = value->as<bool>()) return *flag ? 1 : 0;
  if (const double* real = value->as<double>()) {
    if (std::isnan(*real)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (*real >= limit) return std::numeric_limits<std::int64_t>::max();
    if (*real < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*real);
  }
  return 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  return valueAs<std::string>(objectForKey(key));
}

std::optional<DefaultsData> UserDefaults::dataForKey(const std::string& key) const {
  return valueAs<DefaultsData>(objectForKey(key));
}

std::optional<DefaultsArray> UserDefaults::arrayForKey(const std::string& key) const {
  return valueAs<DefaultsArray>(objectForKey(key));
}

std::optional<DefaultsDictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  return valueAs<DefaultsDictionary>(objectForKey(key));
}

void UserDefaults::set(const std::string& key, DefaultsValue value) {
  // A value that cannot be written is refused here, before it can stop the whole domain from
  // being saved.
  DefaultsDictionary entry{{key, std::move(value)}};
  serializeBinaryPropertyList(entry);
  std::lock_guard lock(mutex_);
  auto& values = loadedValues();
  // Setting the value a key already has writes nothing (unless an earlier write is still due).
  if (const auto found = values.find(key); found != values.end() && found->second == entry.begin()->second && !pending_)
    return;
  values.insert_or_assign(key, std::move(entry.begin()->second));
  persist();
}

void UserDefaults::removeObject(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (loadedValues().erase(key) == 0 && !pending_) return;
  persist();
}

std::optional<DefaultsDictionary> UserDefaults::persistentDomain(const std::string& domain) const {
  if (domain == domain_) {
    std::lock_guard lock(mutex_);
    return loadedValues();
  }
  // Refuses a bad name here; the free reader would only answer none for it.
  checkedDomain(domain);
  return defaults::persistentDomain(domain);
}

void UserDefaults::removePersistentDomain(const std::string& domain) {
  const std::filesystem::path file = domainFile(checkedDomain(domain));
  if (domain == domain_) {
    std::lock_guard lock(mutex_);
    values_.emplace();
    pending_ = false;
    writing_ = false;
    ++writes_;
  }
  // A write of the domain still on its way would bring its file back after the removal.
  if (!file.empty()) {
    paths::waitForBackgroundWrites(file);
    std::filesystem::remove_all(file.parent_path());
  }
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  // The file is behind the memory until the write on its way is made.
  if (writing_) return false;
  if (pending_) return persist();
  values_.reset();
  return true;
}

}  // namespace kivo::platform::defaults
