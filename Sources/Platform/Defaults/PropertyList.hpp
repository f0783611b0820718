#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Defaults/DefaultsValue.hpp"

// Property-list coding of DefaultsValue. Reading accepts the binary and the XML format (detected
// from the content); writing always produces the binary format.
namespace kivo::platform::defaults {

// A document that is not a property list, holds a kind of value DefaultsValue cannot represent,
// or a value that cannot be written (text that is not valid UTF-8 or contains a NUL character, a
// date too far from 2001 for the binary format).
class PropertyListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a binary or XML property list. Throws PropertyListError.
DefaultsValue parsePropertyList(std::string_view bytes);

// Encodes `value` as a binary property list. Throws PropertyListError.
std::string serializeBinaryPropertyList(const DefaultsValue& value);

// Reads and parses a property-list file. Throws std::filesystem::filesystem_error when the file
// cannot be read and PropertyListError when it is not a property list.
DefaultsValue readPropertyListFile(const std::filesystem::path& file);

// Writes `value` as a binary property list, atomically (Platform/Paths' writeFileAtomically: mode
// 0600 for a new file). The directory must exist. Throws PropertyListError or std::filesystem::filesystem_error;
// on failure the previous file is untouched.
void writePropertyListFile(const std::filesystem::path& file, const DefaultsValue& value);

}  // namespace kivo::platform::defaults
