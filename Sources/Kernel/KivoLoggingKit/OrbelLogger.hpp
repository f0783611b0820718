#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "KivoLoggingKit/OrbelLogEntry.hpp"

namespace kivo::logging_kit {

// A logger that keeps its newest 1000 entries in memory for display and writes each of them to the
// process log (subsystem "com.vorlane.kivo", category "orbel-logger"), the caller's location in
// clear and the message as a private argument.
//
// The logging calls may be made from any thread and do not wait for the main thread: the entry is
// appended to `logs()` by a job queued on the main actor, in the order in which the calls took the
// logger's lock. `logs()`, `app()`, `clearLogs()`, `setApp()` and the observers belong to the main
// thread; observers are told before either published field changes.
//
// The static forms of the logging calls are those of `OrbelLogger::shared()`.
class OrbelLogger {
 public:
  using Level = OrbelLogEntry::Level;

  // Removes its observer when destroyed or cancelled.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation();
    void cancel();

   private:
    friend class OrbelLogger;
    struct Registration;
    explicit Observation(std::shared_ptr<Registration> registration) : registration_(std::move(registration)) {}
    std::shared_ptr<Registration> registration_;
  };

  static constexpr std::int64_t maxLogCount = 1000;

  static OrbelLogger& shared();  // app "Default"
  explicit OrbelLogger(std::string app);
  ~OrbelLogger();
  OrbelLogger(const OrbelLogger&) = delete;
  OrbelLogger& operator=(const OrbelLogger&) = delete;

  // `caller` is the source file path (only its base name without extension is kept).
  void log(std::string_view message, Level level, std::string_view caller, std::int64_t line);

  void info(std::string_view message, std::string_view caller = std::source_location::current().file_name(),
            std::int64_t line = std::source_location::current().line()) {
    log(message, Level::info, caller, line);
  }
  void warning(std::string_view message, std::string_view caller = std::source_location::current().file_name(),
               std::int64_t line = std::source_location::current().line()) {
    log(message, Level::warning, caller, line);
  }
  void error(std::string_view message, std::string_view caller = std::source_location::current().file_name(),
             std::int64_t line = std::source_location::current().line()) {
    log(message, Level::error, caller, line);
  }
  void debug(std::string_view message, std::string_view caller = std::source_location::current().file_name(),
             std::int64_t line = std::source_location::current().line()) {
    log(message, Level::debug, caller, line);
  }

  // Main thread only.
  void clearLogs();
  const std::vector<OrbelLogEntry>& logs() const;
  const std::string& app() const;
  void setApp(std::string app);
  [[nodiscard]] Observation observeWillChange(std::function<void()> observer);

  // "a/b/File.test.cpp" -> "File"; a text without "/" and "." stays whole.
  static std::string reduceCaller(std::string_view caller);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::mutex lock;
};

}  // namespace kivo::logging_kit
