/*
 * Gives tests two scope guards: one changes an environment variable and then puts its former state
 * back, the other keeps a socket listening until it is destroyed. Guards over the same variable
 * may nest, because locals are destroyed in reverse order and each restores what it found.
 */
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kivo::built_in_command_tool::test {

// Sets (or, with none, removes) one variable of this process's environment for a scope.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied before the change, since getenv's pointer may not outlive a later setenv; no value
    // here means the variable was unset and is removed again at the end.
    if (const char* old = ::getenv(name_.c_str())) previous_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A Unix-domain socket listening at `path` for as long as it lives.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::filesystem::path& path) : descriptor_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // bind creates the socket's file, so it fails where the path already exists. After listen a
    // client can connect without any accept being called.
    if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(descriptor_, 8) != 0) {
      throw std::runtime_error("cannot listen at " + path.string());
    }
  }
  ~ListeningSocket() { ::close(descriptor_); }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  int descriptor_;
};

}  // namespace kivo::built_in_command_tool::test
