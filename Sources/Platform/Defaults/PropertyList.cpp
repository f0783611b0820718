#include "Platform/Defaults/PropertyList.hpp"

#include <plist/plist.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Paths/FileOperations.hpp"

namespace kivo::platform::defaults {
namespace {

struct NodeDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct BinaryDeleter {
  void operator()(char* bytes) const { plist_to_bin_free(bytes); }
};

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::chrono::seconds referenceDateOffset{978307200};

// libplist 2.2 cannot be trusted with dates through its accessors: a date node it creates
// aborts in plist_get_date_val (and in every copy), and reading one truncates to whole
// microseconds towards zero with the sign of the fraction lost. The binary encoding of a lone
// date is fixed, though: the header, the marker 0x33, the big-endian double, a one-entry offset
// table and the trailer. So dates are made by parsing that encoding and read by producing it.
constexpr std::size_t loneObjectOffset = 8;
constexpr std::size_t loneDocumentSize = 50;

std::array<unsigned char, loneDocumentSize> loneDocument(unsigned char marker, std::uint64_t payload) {
  std::array<unsigned char, loneDocumentSize> document{'b', 'p', 'l', 'i', 's', 't', '0', '0', marker};
  for (int i = 0; i < 8; ++i) document[loneObjectOffset + 1 + i] = static_cast<unsigned char>(payload >> (56 - 8 * i));
  document[17] = loneObjectOffset;  // offset table: the one object
  document[24] = 1;                 // trailer: offset size
  document[25] = 1;                 // trailer: reference size
  document[33] = 1;                 // trailer: object count
  document[49] = 17;                // trailer: offset of the offset table
  return document;
}

// The marker and 8-byte payload of a scalar node as the binary writer encodes it alone; absent
// when its encoding does not have that shape.
std::optional<std::pair<unsigned char, std::uint64_t>> loneEncoding(plist_t node) {
  Node copy(plist_copy(node));
  char* raw = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(static_cast<plist_t>(copy.get()), &raw, &length);
  std::unique_ptr<char, BinaryDeleter> bytes(raw);
  if (bytes == nullptr || length != loneDocumentSize) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.get());
  std::uint64_t payload = 0;
  for (int i = 0; i < 8; ++i) payload = (payload << 8) | data[loneObjectOffset + 1 + i];
  return std::pair{data[loneObjectOffset], payload};
}

Node makeDate(const DefaultsDate& date) {
  auto micros = std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()) - referenceDateOffset;
  double seconds = static_cast<double>(micros.count()) / 1e6;
  auto document = loneDocument(0x33, std::bit_cast<std::uint64_t>(seconds));
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(document.data()), loneDocumentSize, &node);
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATE) {
    plist_free(node);
    throw PropertyListError("property list: cannot encode a date");
  }
  return Node(node);
}

DefaultsDate readDate(plist_t node) {
  auto encoding = loneEncoding(node);
  if (!encoding || encoding->first != 0x33) throw PropertyListError("property list: unreadable date");
  double seconds = std::bit_cast<double>(encoding->second) + static_cast<double>(referenceDateOffset.count());
  // The clock's nanosecond count spans about 292 years either side of 1970.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) {
    throw PropertyListError("property list: date out of range");
  }
  return DefaultsDate(std::chrono::microseconds(std::llround(seconds * 1e6)));
}

std::int64_t readInteger(plist_t node) {
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  auto signedValue = static_cast<std::int64_t>(value);
  // A negative value is either a signed 8-byte integer or an unsigned one beyond the signed range,
  // which the binary writer tells apart by its 16-byte form (marker 0x14).
  if (signedValue < 0) {
    auto encoding = loneEncoding(node);
    if (!encoding || encoding->first != 0x13) throw PropertyListError("property list: integer out of range");
  }
  return signedValue;
}

// Text must be valid UTF-8 without NUL characters: libplist mangles invalid UTF-8 and cuts text at
// a NUL without telling.
bool isWritableText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (lead == 0 || length == 0 || i + length > text.size()) return false;
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

const std::string& checkedText(const std::string& text) {
  if (!isWritableText(text)) throw PropertyListError("property list: text is not valid UTF-8 without NUL");
  return text;
}

Node toNode(const DefaultsValue& value) {
  struct Visitor {
    Node operator()(bool v) const { return Node(plist_new_bool(v ? 1 : 0)); }
    Node operator()(std::int64_t v) const { return Node(plist_new_uint(static_cast<std::uint64_t>(v))); }
    Node operator()(double v) const { return Node(plist_new_real(v)); }
    Node operator()(const std::string& v) const { return Node(plist_new_string(checkedText(v).c_str())); }
    Node operator()(const DefaultsData& v) const {
      return Node(plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
    }
    Node operator()(const DefaultsDate& v) const { return makeDate(v); }
    Node operator()(const DefaultsArray& v) const {
      Node array(plist_new_array());
      for (const auto& item : v) plist_array_append_item(static_cast<plist_t>(array.get()), toNode(item).release());
      return array;
    }
    Node operator()(const DefaultsDictionary& v) const {
      Node dictionary(plist_new_dict());
      for (const auto& [key, item] : v) {
        const char* name = checkedText(key).c_str();
        plist_dict_set_item(static_cast<plist_t>(dictionary.get()), name, toNode(item).release());
      }
      return dictionary;
    }
  };
  return std::visit(Visitor{}, value.storage());
}

DefaultsValue fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    case PLIST_UINT:
      return readInteger(node);
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return value;
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return std::string(text != nullptr ? text : "", text != nullptr ? length : 0);
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const auto* begin = reinterpret_cast<const std::byte*>(bytes);
      return bytes != nullptr ? DefaultsData(begin, begin + length) : DefaultsData{};
    }
    case PLIST_DATE:
      return readDate(node);
    case PLIST_ARRAY: {
      DefaultsArray array;
      array.reserve(plist_array_get_size(node));
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        array.push_back(fromNode(plist_array_get_item(node, i)));
      }
      return array;
    }
    case PLIST_DICT: {
      DefaultsDictionary dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
        if (item == nullptr) break;
        dictionary.insert_or_assign(std::string(key != nullptr ? key : ""), fromNode(item));
      }
      return dictionary;
    }
    default:
      throw PropertyListError("property list: unsupported kind of value");
  }
}

// libplist 2.2 asserts, ending the process, when it hands out a dictionary key that holds a NUL
// character. Only the binary format's UTF-16 strings bring one in (its ASCII strings and XML text
// end at the NUL), so a binary document is scanned for a dictionary whose key is such a string
// before libplist reads it. The scan follows the trailer, the offset table and the dictionaries'
// key references; whatever does not fit the document is left for libplist to refuse.
class BinaryKeyScan {
 public:
  explicit BinaryKeyScan(std::string_view bytes) : bytes_(bytes) {}

  bool hasKeyWithNUL() const {
    constexpr std::size_t headerSize = 8;
    constexpr std::size_t trailerSize = 32;
    if (bytes_.size() < headerSize + trailerSize || !bytes_.starts_with("bplist00")) return false;
    const std::size_t trailer = bytes_.size() - trailerSize;
    const std::size_t offsetSize = byte(trailer + 6);
    const std::size_t referenceSize = byte(trailer + 7);
    const auto objects = number(trailer + 8, 8);
    const auto offsetTable = number(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || referenceSize == 0 || referenceSize > 8 || !objects || !offsetTable) {
      return false;
    }
    if (*offsetTable > trailer || *objects > (trailer - *offsetTable) / offsetSize) return false;
    for (std::uint64_t object = 0; object < *objects; ++object) {
      const auto at = number(*offsetTable + object * offsetSize, offsetSize);
      if (!at || *at >= trailer || (byte(*at) >> 4) != 0xD) continue;
      const auto [count, references] = lengthAndStart(*at);
      if (!count || references > trailer || *count > (trailer - references) / referenceSize) continue;
      for (std::uint64_t key = 0; key < *count; ++key) {
        const auto index = number(references + key * referenceSize, referenceSize);
        if (!index || *index >= *objects) continue;
        const auto keyAt = number(*offsetTable + *index * offsetSize, offsetSize);
        if (keyAt && *keyAt < trailer && utf16HoldsNUL(*keyAt, trailer)) return true;
      }
    }
    return false;
  }

 private:
  unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

  // A big-endian number of `size` bytes at `at`, when they lie within the document.
  std::optional<std::uint64_t> number(std::uint64_t at, std::size_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | byte(at + i);
    return value;
  }

  // The element count of the object whose marker is at `at` (its low four bits, or the integer
  // object after it when they are all set) and where its contents begin.
  std::pair<std::optional<std::uint64_t>, std::uint64_t> lengthAndStart(std::uint64_t at) const {
    const unsigned info = byte(at) & 0xF;
    if (info != 0xF) return {info, at + 1};
    if (at + 1 >= bytes_.size() || (byte(at + 1) >> 4) != 0x1) return {std::nullopt, 0};
    const unsigned power = byte(at + 1) & 0xF;
    if (power > 3) return {std::nullopt, 0};
    const std::size_t size = std::size_t{1} << power;
    return {number(at + 2, size), at + 2 + size};
  }

  bool utf16HoldsNUL(std::uint64_t at, std::size_t end) const {
    if ((byte(at) >> 4) != 0x6) return false;
    const auto [units, start] = lengthAndStart(at);
    if (!units || start > end || *units > (end - start) / 2) return false;
    for (std::uint64_t unit = 0; unit < *units; ++unit) {
      if (byte(start + 2 * unit) == 0 && byte(start + 2 * unit + 1) == 0) return true;
    }
    return false;
  }

  std::string_view bytes_;
};

}  // namespace

DefaultsValue parsePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw PropertyListError("property list: not a property list");
  }
  if (BinaryKeyScan(bytes).hasKeyWithNUL()) {
    throw PropertyListError("property list: a dictionary key holds a NUL character");
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (root == nullptr) throw PropertyListError("property list: not a property list");
  Node owned(root);
  return fromNode(root);
}

std::string serializeBinaryPropertyList(const DefaultsValue& value) {
  Node root = toNode(value);
  char* raw = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(static_cast<plist_t>(root.get()), &raw, &length);
  std::unique_ptr<char, BinaryDeleter> bytes(raw);
  if (bytes == nullptr || length == 0) throw PropertyListError("property list: cannot encode the value");
  return std::string(bytes.get(), length);
}

DefaultsValue readPropertyListFile(const std::filesystem::path& file) {
  return parsePropertyList(paths::readFile(file));
}

void writePropertyListFile(const std::filesystem::path& file, const DefaultsValue& value) {
  paths::writeFileAtomically(file, serializeBinaryPropertyList(value));
}

}  // namespace kivo::platform::defaults
