/*
 * Turns a bucket's index into JSON text and back, with one object per entry keyed by its name.
 * Decoding is all or nothing: it yields a complete manifest or none, never a partial one.
 */
#include "ProviderDiskCache/DiskCacheManifest.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::provider_disk_cache {

namespace pjson = platform::json;

std::string encodeDiskCacheManifest(const DiskCacheManifest& manifest) {
  pjson::Json entries = pjson::Json::object();
  for (const auto& [name, entry] : manifest.entries) {
    pjson::Json object = {
        {"byteCount", entry.byteCount}, {"createdAt", entry.createdAt}, {"lastAccess", entry.lastAccess},
        {"tags", entry.tags},           {"pinned", entry.pinned},
    };
    // Expiry is the one optional field; decoding reads it with getOptional, while the other fields
    // are required.
    pjson::setOptional(object, "expiresAt", entry.expiresAt);
    entries[name] = std::move(object);
  }
  return pjson::dump(pjson::Json{{"version", manifest.version}, {"entries", std::move(entries)}});
}

std::optional<DiskCacheManifest> decodeDiskCacheManifest(std::string_view json) {
  try {
    const pjson::Json document = pjson::parse(json);
    DiskCacheManifest manifest;
    manifest.version = pjson::require<int>(document, "version");
    const auto entries = pjson::require<pjson::Json>(document, "entries");
    // Iterating a JSON array would also work, yielding "0", "1" and so on as names, so the type is
    // checked first.
    if (!entries.is_object()) return std::nullopt;
    for (const auto& [name, value] : entries.items()) {
      DiskCacheEntry entry;
      // A missing or mistyped required field in a single entry throws, which rejects the entire
      // document.
      entry.byteCount = pjson::require<std::int64_t>(value, "byteCount");
      entry.createdAt = pjson::require<Date>(value, "createdAt");
      entry.lastAccess = pjson::require<Date>(value, "lastAccess");
      entry.expiresAt = pjson::getOptional<Date>(value, "expiresAt");
      entry.tags = pjson::require<std::vector<std::string>>(value, "tags");
      entry.pinned = pjson::require<bool>(value, "pinned");
      manifest.entries.emplace(name, std::move(entry));
    }
    // Any version but 1 is refused even when its entries parsed, so changing the written version
    // needs a matching change here.
    if (manifest.version != 1) return std::nullopt;
    return manifest;
  } catch (const pjson::JsonError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace kivo::provider_disk_cache
