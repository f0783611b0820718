#pragma once

#include <filesystem>
#include <optional>

// The per-user locations the system keeps its files in. Every function reads the environment at
// the time of the call, so a change of HOME or an XDG variable takes effect at the next call.
// Paths are byte strings: nothing here normalises or compares names beyond the bytes.
namespace kivo::platform::paths {

// $HOME when it is set to an absolute path, otherwise the home directory of the password
// database entry of the real user; absent when neither gives one.
std::optional<std::filesystem::path> homeDirectory();

// The per-user data root: $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share.
// Absent when neither the variable nor a home directory is available. Not created here.
std::optional<std::filesystem::path> applicationSupportDirectory();

// The per-user cache root: $XDG_CACHE_HOME when absolute, else <home>/.cache. Not created here.
std::optional<std::filesystem::path> cachesDirectory();

// The per-user preferences root (user defaults live below it): $XDG_CONFIG_HOME when absolute,
// else <home>/.config. Not created here.
std::optional<std::filesystem::path> preferencesDirectory();

// The user's private temporary directory. /tmp is shared by every user of the machine, so the
// directory is never a fixed, guessable name that another user could have created first:
//
//   1. When $XDG_RUNTIME_DIR is an absolute path to a directory owned by the current user with
//      no group or other permission bits, the candidate is $XDG_RUNTIME_DIR/kivo.
//   2. Otherwise the candidate is <base>/kivo-<uid>, where <base> is $TMPDIR when that is an
//      absolute path to an existing directory, else /tmp.
//   3. The candidate is created with mode 0700 (whatever the umask). Whether created now or found,
//      it is opened without following a symbolic link and accepted only when it is a directory
//      owned by the current user with no group or other permission bits.
//   4. A candidate that fails the check (a planted symbolic link, a directory of another user, a
//      directory others may read or write) is left alone and never used: a fresh directory is
//      made with mkdtemp as <base>/kivo[-<uid>]-XXXXXX, checked the same way and returned from
//      then on in place of that candidate for the life of the process.
//
// Throws std::filesystem::filesystem_error when not even the fresh directory can be made.
std::filesystem::path temporaryDirectory();

}  // namespace kivo::platform::paths
