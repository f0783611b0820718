/*
 * Holds the plugin's loggers as function-local statics, each built on its first call and then
 * shared by reference.
 */
#include "PluginConversationTitle/TitleLog.hpp"

namespace kivo::plugin_conversation_title::title_log {

namespace {
// The same text as ConversationTitlePlugin::pluginID but written separately, so changing one does
// not change the other.
constexpr const char* subsystem = "com.vorlane.kivo.plugin.conversation-title";
}

const platform::log::Logger& plugin() {
  // C++ initializes a local static once, even when two threads make the first call together.
  static const platform::log::Logger logger(subsystem, "ConversationTitle");
  return logger;
}

const platform::log::Logger& service() {
  static const platform::log::Logger logger(subsystem, "AutoConversationTitleService");
  return logger;
}

const platform::log::Logger& serviceRecordOnly() {
  static const platform::log::Logger logger(subsystem, "AutoConversationTitleService",
                                            platform::log::Logger::Echo::none);
  return logger;
}

const platform::log::Logger& tool() {
  static const platform::log::Logger logger(subsystem, "ConversationTitleUpdateTool");
  return logger;
}

}  // namespace kivo::plugin_conversation_title::title_log
