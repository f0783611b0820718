#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Status codes of keychain operations, with the values of the Security framework's OSStatus
// codes, so that code written against those codes compares the same numbers on this platform.
namespace kivo::platform::keychain {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;  // the Secret Service did not answer in time
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecUserCanceled = -128;
inline constexpr OSStatus errSecInternalComponent = -2070;  // an unexpected Secret Service failure
inline constexpr OSStatus errSecNotAvailable = -25291;      // no Secret Service on the session bus
inline constexpr OSStatus errSecAuthFailed = -25293;        // the keyring could not be unlocked
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecNoDefaultKeychain = -25307;      // the Secret Service has no default collection
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;  // locked, and unlocking would need a prompt
inline constexpr OSStatus errSecMissingEntitlement = -34018;

// A readable sentence for the statuses this layer produces; nothing for any other status.
std::optional<std::string> copyErrorMessageString(OSStatus status);

}  // namespace kivo::platform::keychain
