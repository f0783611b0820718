#pragma once

#include "Platform/Log/Logger.hpp"

// The plugin's two log categories under its subsystem "com.vorlane.kivo.plugin.message-sender".
namespace kivo::plugin_message_sender::sender_log {

// "MessageSender": the plugin's boot.
const platform::log::Logger& messageSender();
// "PendingQueue": the pending-queue file.
const platform::log::Logger& pendingQueue();

}  // namespace kivo::plugin_message_sender::sender_log
