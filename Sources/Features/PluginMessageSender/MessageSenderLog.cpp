/*
 * Provides two loggers, each built on its first call and then reused; they share one subsystem and
 * differ in category, so their output can be filtered separately.
 */
#include "PluginMessageSender/MessageSenderLog.hpp"

namespace kivo::plugin_message_sender::sender_log {

namespace {
constexpr const char* subsystem = "com.vorlane.kivo.plugin.message-sender";
}

const platform::log::Logger& messageSender() {
  static const platform::log::Logger logger(subsystem, "MessageSender");
  return logger;
}

const platform::log::Logger& pendingQueue() {
  static const platform::log::Logger logger(subsystem, "PendingQueue");
  return logger;
}

}  // namespace kivo::plugin_message_sender::sender_log
