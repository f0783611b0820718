#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Sets the language variables for one test and puts the previous values back afterwards.
class LanguageEnvironment {
 public:
  LanguageEnvironment(std::optional<std::string> language, std::optional<std::string> lcAll = std::nullopt,
                      std::optional<std::string> lcMessages = std::nullopt,
                      std::optional<std::string> lang = std::nullopt) {
    set("LANGUAGE", language);
    set("LC_ALL", lcAll);
    set("LC_MESSAGES", lcMessages);
    set("LANG", lang);
  }
  ~LanguageEnvironment() {
    for (const auto& [name, value] : saved_) assign(name.c_str(), value);
  }
  LanguageEnvironment(const LanguageEnvironment&) = delete;
  LanguageEnvironment& operator=(const LanguageEnvironment&) = delete;

  static void assign(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

 private:
  void set(const char* name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* previous = std::getenv(name);
      saved_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
    }
    assign(name, value);
  }

  std::map<std::string, std::optional<std::string>> saved_;
};
