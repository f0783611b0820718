#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Defaults/DefaultsValue.hpp"

namespace kivo::platform::defaults {

// A user-defaults domain: the per-user settings of one application, kept as a dictionary in one
// binary property-list file,
//
//   $XDG_CONFIG_HOME/<domain>/<domain>.plist   (XDG_CONFIG_HOME defaulting to ~/.config),
//
// the directory created with mode 0700 and the file written with mode 0600.
//
// The file is read once, at the first access, and the dictionary is kept in memory. Every change
// updates the memory and then rewrites the whole file atomically, on the thread of a running
// Platform/Paths BackgroundWriter where there is one (the change is seen in memory at once, the
// file follows); a write that fails leaves the file as it was and is tried again by synchronize(). A file that cannot be read or parsed, or
// whose root is not a dictionary, is moved aside (Platform/Paths' moveAside) and the domain starts
// empty; when even that fails, the file is never written over and changes stay in memory.
// Other processes' changes to the file are seen only after synchronize().
//
// All members are safe to call from any thread.
class UserDefaults {
 public:
  // The application's bundle identifier, the domain of standard().
  static constexpr const char* standardDomain = "com.vorlane.Kivo";

  // The process-wide domain "com.vorlane.Kivo", located when first asked for.
  static std::shared_ptr<UserDefaults> standard();

  // The domain's file below preferencesDirectory() (Platform/Paths), located now. Without a
  // preferences directory the domain lives in memory only. Throws std::invalid_argument when the
  // domain is not usable as one file name ("", ".", "..", or containing "/" or a NUL).
  explicit UserDefaults(std::string domain);
  // The domain kept in the given file.
  UserDefaults(std::string domain, std::filesystem::path fileURL);

  // Waits for a write of the file still being made in the background.
  ~UserDefaults();

  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& domain() const { return domain_; }
  // The domain's file; empty when the domain lives in memory only.
  const std::filesystem::path& fileURL() const { return fileURL_; }

  std::optional<DefaultsValue> objectForKey(const std::string& key) const;
  // A Boolean as stored; a number is true when it is not zero; anything else or nothing is false.
  bool boolForKey(const std::string& key) const;
  // An integer as stored; a Boolean is 0 or 1; a double is truncated (saturating at the limits,
  // NaN gives 0); anything else or nothing is 0.
  std::int64_t integerForKey(const std::string& key) const;
  // The following give the value only when it is stored as that kind.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<DefaultsData> dataForKey(const std::string& key) const;
  std::optional<DefaultsArray> arrayForKey(const std::string& key) const;
  std::optional<DefaultsDictionary> dictionaryForKey(const std::string& key) const;

  // Stores `value` under `key`, then writes the file. Throws PropertyListError, changing nothing,
  // when the key or the value cannot be written to a property list.
  void set(const std::string& key, DefaultsValue value);
  // Removes the entry under `key`, if any, then writes the file.
  void removeObject(const std::string& key);

  // The values of a domain as its file holds them; for this object's own domain, the values in
  // memory. None when the domain has no file that reads as a dictionary. Throws
  // std::invalid_argument for an unusable domain name.
  std::optional<DefaultsDictionary> persistentDomain(const std::string& domain) const;
  // Deletes the domain's folder under the preferences directory with everything in it (a link
  // there is removed as the link); for this object's own domain the values in memory go too.
  // Throws std::invalid_argument for an unusable domain name, std::filesystem::filesystem_error
  // when the folder cannot be deleted.
  void removePersistentDomain(const std::string& domain);

  // Writes changes whose earlier write failed; with none pending, forgets the memory copy so that
  // the next access reads the file again. True when nothing is left unwritten: false while a write
  // is still being made in the background (the memory copy is then kept).
  bool synchronize();

 private:
  DefaultsDictionary& loadedValues() const;  // requires mutex_
  bool persist();                            // requires mutex_

  const std::string domain_;
  const std::filesystem::path fileURL_;
  mutable std::mutex mutex_;
  mutable std::optional<DefaultsDictionary> values_;
  mutable bool fileBlocked_ = false;  // the file could be neither read nor moved aside
  bool pending_ = false;              // memory holds changes the file lacks, and no write of them is on its way
  bool writing_ = false;              // a write of the memory's values is on its way in the background
  std::uint64_t writes_ = 0;          // the writes asked for: the latest one's result is the file's state
  std::size_t unanswered_ = 0;        // writes on their way in the background whose result is still to come
};

}  // namespace kivo::platform::defaults
