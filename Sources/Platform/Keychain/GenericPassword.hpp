#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Keychain/SecStatus.hpp"

// Generic-password items of the keychain, kept in the Secret Service (the desktop keyring reached
// over the D-Bus session bus).
//
// An item carries the attributes "service", "account" and "flavour". The two keychains a program
// may address, the data-protection keychain and the file-based login keychain, are both items of
// the Secret Service's default collection and differ only in "flavour" ("data-protection" or
// "login"), so each flavour keeps its own copy of an account. Items are readable with the desktop's
// tools, for example `secret-tool lookup service <service> account <account>`.
//
// The four operations behave like the keychain's item calls (copy-matching, update, add, delete)
// and report Security-framework status codes (SecStatus.hpp):
// - no Secret Service on the bus, no bus at all, or no libsecret on the machine (loaded at the
//   first call; the reason is logged once): errSecNotAvailable;
// - a locked item or collection where unlocking is not allowed (reads without interaction, and
//   every write and delete, which never prompt): errSecInteractionNotAllowed; an unlock prompt that
//   was dismissed or failed: errSecAuthFailed;
// - no answer before the call's deadline: errSecIO (the pending D-Bus calls are cancelled).
// They are synchronous and block the calling thread for at most about the deadline. They may be
// called from any thread, but the first ones must not overlap: GLib makes its types at their first
// use, and two threads making them at once were seen to deadlock (one making the bus connection's
// type while the other, making the service, held the class lock). SystemKeychainBackend runs every
// call on one queue.
namespace kivo::platform::keychain {

enum class KeychainFlavour { dataProtection, login };

// "data-protection" or "login": the value of the "flavour" attribute.
std::string_view flavourAttributeValue(KeychainFlavour flavour) noexcept;

struct GenericPasswordQuery {
  std::string service;
  std::string account;
  KeychainFlavour flavour = KeychainFlavour::dataProtection;
};

struct CopyMatchingResult {
  OSStatus status = errSecSuccess;
  std::optional<foundation::Bytes> data;  // only with errSecSuccess
};

inline constexpr std::chrono::milliseconds defaultCallDeadline{5000};

// The secret of the matching item. With `allowInteraction` a locked keyring may be unlocked through
// the desktop's prompt; without it a locked item gives errSecInteractionNotAllowed.
CopyMatchingResult copyMatching(const GenericPasswordQuery& query, bool allowInteraction,
                                std::chrono::milliseconds deadline = defaultCallDeadline);

// Replaces the secret of the matching item; errSecItemNotFound when there is none.
OSStatus updateItem(const GenericPasswordQuery& query, foundation::ByteView secret,
                    std::chrono::milliseconds deadline = defaultCallDeadline);

// Creates the item in the default collection; errSecDuplicateItem when it exists already.
OSStatus addItem(const GenericPasswordQuery& query, foundation::ByteView secret,
                 std::chrono::milliseconds deadline = defaultCallDeadline);

// Removes every matching item; errSecItemNotFound when there is none.
OSStatus deleteItem(const GenericPasswordQuery& query, std::chrono::milliseconds deadline = defaultCallDeadline);

// Readies what every call begins with, for a call that follows soon: the libraries loaded and the
// session bus connected (the connection the calls share). Nothing is asked of the Secret Service,
// nothing read or written; a failure is left to the call, which meets it again. Blocks for at most
// about the deadline; like the calls, not beside another one (see above). So that whatever a
// caller starts once this returns (loading another library, starting threads) holds up no call:
// the dynamic loader holds one lock through each library's load, which the start of a thread (the
// bus connection's among them) waits for as well.
void prepareConnection(std::chrono::milliseconds deadline = defaultCallDeadline);

// Service-wide forms, for removing a program's credentials: every item of the service, whatever
// its account and flavour. hasItems answers errSecSuccess when there is at least one (locked ones
// count; nothing is unlocked or read) and errSecItemNotFound when there is none; deleteItems removes
// them all, errSecItemNotFound when there were none.
OSStatus hasItems(const std::string& service, std::chrono::milliseconds deadline = defaultCallDeadline);
OSStatus deleteItems(const std::string& service, std::chrono::milliseconds deadline = defaultCallDeadline);

}  // namespace kivo::platform::keychain
