/*
 * Turns a mapped safetensors file into a name-sorted list of tensor views that point straight into
 * the mapping, without copying the data. parse() checks the length prefix, then the JSON header,
 * then each entry's type, shape and byte range, and finally compares the ranges with each other. A
 * view is built only after its own entry has passed, and the result is returned only after all
 * checks have. The returned object shares ownership of the mapping, so the views' data stays valid
 * as long as the object lives.
 */
#include "KitLocalLMTensors/SafetensorsFile.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "KitLocalLMTensors/RuntimeFailure.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

using nlohmann::json;

// Names the file without its folder. Being noreturn, it lets the callers use a value right after
// the check that guards it.
[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw RuntimeFailure("invalid safetensors file " + path.filename().string() + ": " + what);
}

// Builds the number from the last byte down, so the result does not depend on the machine's byte
// order: 10 01 followed by six zero bytes (in hex) gives 0x0110, or 272. The caller must have made
// sure that eight bytes exist.
std::uint64_t readLittleEndian64(const std::byte* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

// A non-negative integer of the header, or nothing for any other JSON value.
std::optional<std::uint64_t> unsignedValue(const json& value) {
  // The library keeps signed and unsigned integers as separate kinds, so both are accepted. A
  // float such as 4.0 is neither and yields nothing.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

json parseHeader(const std::filesystem::path& path, std::string_view text) {
  std::set<std::string> names;
  // Tensor entries nest three levels deep (object, entry, shape); anything deeper is refused before
  // it is built, and a name given twice would make the file ambiguous.
  json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
    // The root object starts at depth 0, a tensor's entry at 1 and its shape at 2, so only a
    // fourth level is refused.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) && depth > 2) {
      fail(path, "header nests too deeply");
    }
    // Depth 1 holds the keys of the root object, the tensor names. The check has to happen while
    // parsing, because the finished object keeps one value per key.
    if (event == json::parse_event_t::key && depth == 1 && !names.insert(parsed.get<std::string>()).second) {
      fail(path, "tensor " + parsed.get<std::string>() + " is named twice");
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), check);
  } catch (const json::exception& error) {
    // Only the library's own errors are reworded here; a RuntimeFailure thrown by the callback
    // passes through unchanged.
    fail(path, std::string("header is not valid JSON (") + error.what() + ")");
  }
}

// A tensor's bytes as a half-open range of offsets into the data section. The name is borrowed
// from the tensor list, so that list must not be reordered while ranges are in use.
struct Range {
  std::uint64_t begin;
  std::uint64_t end;
  const std::string* name;
};

}  // namespace

std::shared_ptr<const SafetensorsFile> SafetensorsFile::open(const std::filesystem::path& path) {
  return parse(MappedFile::open(path));
}

std::shared_ptr<const SafetensorsFile> SafetensorsFile::parse(std::shared_ptr<const MappedFile> file) {
  const auto& path = file->path();
  const auto bytes = file->bytes();
  if (bytes.size() < 8) fail(path, "shorter than its header length");
  const std::uint64_t headerLength = readLittleEndian64(bytes.data());
  if (headerLength > kMaxHeaderBytes) fail(path, "header length " + std::to_string(headerLength) + " is too large");
  // Compares with the remaining size instead of adding 8 to the header length. The subtraction
  // cannot wrap, because at least eight bytes were required above.
  if (headerLength > bytes.size() - 8) fail(path, "header runs past the end of the file");
  const std::string_view headerText(reinterpret_cast<const char*>(bytes.data() + 8), headerLength);
  const json header = parseHeader(path, headerText);
  if (!header.is_object()) fail(path, "header is not a JSON object");

  // The header's data_offsets count from here, not from the start of the file.
  const std::byte* data = bytes.data() + 8 + headerLength;
  const std::uint64_t dataSize = bytes.size() - 8 - headerLength;

  // The constructor is private, which std::make_shared could not call.
  std::shared_ptr<SafetensorsFile> result(new SafetensorsFile());
  result->file_ = file;
  result->tensors_.reserve(header.size());
  for (const auto& [name, entry] : header.items()) {
    if (name == "__metadata__") {
      if (entry.is_null()) continue;  // some writers give null for no metadata
      if (!entry.is_object()) fail(path, "__metadata__ is not an object");
      for (const auto& [key, value] : entry.items()) {
        if (!value.is_string()) fail(path, "metadata value " + key + " is not a string");
        result->metadata_.emplace(key, value.get<std::string>());
      }
      continue;
    }
    if (!entry.is_object()) fail(path, "entry of tensor " + name + " is not an object");
    const auto dtypeField = entry.find("dtype");
    const auto shapeField = entry.find("shape");
    const auto offsetsField = entry.find("data_offsets");
    if (dtypeField == entry.end() || !dtypeField->is_string()) fail(path, "tensor " + name + " has no dtype");
    const auto dtype = dtypeFromString(dtypeField->get<std::string>());
    if (!dtype) fail(path, "tensor " + name + " has the unknown dtype " + dtypeField->get<std::string>());
    if (shapeField == entry.end() || !shapeField->is_array()) fail(path, "tensor " + name + " has no shape");
    if (shapeField->size() > static_cast<std::size_t>(kMaxRank))
      fail(path, "tensor " + name + " has too many dimensions");
    if (offsetsField == entry.end() || !offsetsField->is_array() || offsetsField->size() != 2) {
      fail(path, "tensor " + name + " has no data_offsets pair");
    }

    TensorView view;
    view.name = name;
    view.dtype = *dtype;
    // Starting at 1 makes an empty shape a scalar of one element. Any zero dimension makes the
    // count, and so the byte range, empty.
    std::uint64_t count = 1;
    for (const auto& extent : *shapeField) {
      const auto value = unsignedValue(extent);
      // Extents are stored as signed 64-bit numbers, so larger ones are refused before the cast.
      if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail(path, "tensor " + name + " has an invalid dimension");
      }
      if (__builtin_mul_overflow(count, *value, &count)) fail(path, "tensor " + name + " is too large");
      view.shape.push_back(static_cast<std::int64_t>(*value));
    }
    std::uint64_t byteCount = 0;
    // A wrapped product could look small enough to match a short range, so overflow is refused
    // instead. A shape of [2, 3] with four-byte elements gives 6 elements and 24 bytes.
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(elementSize(*dtype)), &byteCount) ||
        byteCount > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(path, "tensor " + name + " is too large");
    }
    const auto begin = unsignedValue((*offsetsField)[0]);
    const auto end = unsignedValue((*offsetsField)[1]);
    // The order of these checks matters: begin <= end <= dataSize makes the subtraction and the
    // pointer below valid.
    if (!begin || !end || *begin > *end) fail(path, "tensor " + name + " has invalid data_offsets");
    if (*end > dataSize) fail(path, "tensor " + name + " lies outside the file");
    if (*end - *begin != byteCount) fail(path, "tensor " + name + " has data_offsets that do not match its shape");
    view.data = std::span<const std::byte>(data + *begin, static_cast<std::size_t>(byteCount));
    result->tensors_.push_back(std::move(view));
  }

  std::vector<Range> ranges;
  ranges.reserve(result->tensors_.size());
  for (const auto& tensor : result->tensors_) {
    // A tensor without bytes cannot overlap anything, and its offset may fall inside another's
    // range.
    if (tensor.data.empty()) continue;
    const auto begin = static_cast<std::uint64_t>(tensor.data.data() - data);
    ranges.push_back({begin, begin + tensor.data.size(), &tensor.name});
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  // Once sorted by start, comparing neighbours is enough: if each range starts no earlier than the
  // previous one ends, it also lies behind all those before. [0, 24) and [24, 40) pass, while [0,
  // 24) and [16, 40) fail. Gaps between ranges are accepted.
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].begin < ranges[i - 1].end) {
      fail(path, "tensors " + *ranges[i - 1].name + " and " + *ranges[i].name + " overlap");
    }
  }
  // Must come after the overlap check, whose ranges point at names inside this vector. find()
  // needs the order for its binary search.
  std::sort(result->tensors_.begin(), result->tensors_.end(),
            [](const TensorView& a, const TensorView& b) { return a.name < b.name; });
  return result;
}

// Returns null for an unknown name. The pointer leads into this object's list and is valid only
// while the object lives.
const TensorView* SafetensorsFile::find(std::string_view name) const {
  const auto it = std::lower_bound(tensors_.begin(), tensors_.end(), name,
                                   [](const TensorView& tensor, std::string_view key) { return tensor.name < key; });
  return it != tensors_.end() && it->name == name ? &*it : nullptr;
}

}  // namespace kivo::kit_local_lm_tensors
