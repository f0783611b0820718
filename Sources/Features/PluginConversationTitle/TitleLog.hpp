#pragma once

#include "Platform/Log/Logger.hpp"

// The title plugin's log categories under its subsystem "com.vorlane.kivo.plugin.conversation-title".
namespace kivo::plugin_conversation_title::title_log {

const platform::log::Logger& plugin();   // "ConversationTitle"
const platform::log::Logger& service();  // "AutoConversationTitleService"
// The same category kept off standard error: the stop of a disabled service, which happens at every
// exit of the headless server, is recorded without showing the editor an error.
const platform::log::Logger& serviceRecordOnly();
const platform::log::Logger& tool();  // "ConversationTitleUpdateTool"

}  // namespace kivo::plugin_conversation_title::title_log
