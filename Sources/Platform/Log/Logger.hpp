#pragma once

#include <string>
#include <utility>

#include "Platform/Log/Level.hpp"
#include "Platform/Log/Message.hpp"

namespace kivo::platform::log {

// A writer into the process's log under a subsystem and a category. Every record goes to standard
// error (never to standard output, which carries the protocol; see Echo) and to the sinks of
// LogSink.hpp.
//
//   Logger logger("com.vorlane.kivo", "orbel-logger");
//   logger.info("loaded ", pub(count), " keys for ", priv(account));
//
// Arguments are composed only when the level is enabled.
class Logger {
 public:
  // Whether records also go to standard error (at its level, LogSettings.hpp). A logger whose lines
  // only repeat what the program reports there itself keeps them to the sinks.
  enum class Echo { standardError, none };

  Logger(std::string subsystem, std::string category, Echo echo = Echo::standardError);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  bool isEnabled(Level level) const;

  template <class... Parts>
  void log(Level level, const Parts&... parts) const {
    if (!isEnabled(level)) return;
    write(level, msg(parts...));
  }

  template <class... Parts>
  void debug(const Parts&... parts) const {
    log(Level::debug, parts...);
  }
  template <class... Parts>
  void info(const Parts&... parts) const {
    log(Level::info, parts...);
  }
  template <class... Parts>
  void notice(const Parts&... parts) const {
    log(Level::notice, parts...);
  }
  template <class... Parts>
  void error(const Parts&... parts) const {
    log(Level::error, parts...);
  }
  template <class... Parts>
  void fault(const Parts&... parts) const {
    log(Level::fault, parts...);
  }

 private:
  void write(Level level, const Message& message) const;

  std::string subsystem_;
  std::string category_;
  Echo echo_;
};

}  // namespace kivo::platform::log
