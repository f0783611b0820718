/*
 * Writes the original messages behind one compression block to a Markdown file and answers with
 * its path and a short preview. executeWithContext checks the block id and the storage directory
 * before it reads anything, gathers the block and its messages through a spawned readRestore, and
 * then builds and writes the file as blocking work. Each file lies in a folder named after the
 * conversation, under the block's id. removeDecompressedFiles depends on that same folder name to
 * delete what was written for a conversation, working through open directory descriptors.
 */
#include "LLMContextTools/DecompressContextTool.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "KitAgentTool/ToolErrors.hpp"
#include "LLMContextStores/CompressionBlockStore.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::llm_context_tools {

namespace fs = std::filesystem;

using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionContext;
using kit_agent_tool::ToolExecutionError;
using llm_context_stores::CompressionBlock;
using platform::async::Task;
using platform::foundation::UUID;
using platform::json::Json;
using platform::log::pub;
using provider_message::Message;

namespace {

constexpr const char* decompressDescription =
    "Restore the original messages behind one compression block to a file on disk.\n\nCompaction folds older "
    "messages into immutable summary blocks. When you need the exact original wording (an audit, a precise error "
    "string, a constraint that the summary distilled away), use this tool with a block id from `context_status` "
    "or `search_context`. It writes the full source text to a file and returns the path plus a short preview; "
    "read the file with the file-reading tool to inspect it.\n\nThe original messages are NOT re-injected into "
    "the conversation, so the cached prompt prefix stays intact. Blocks migrated from the legacy rolling summary "
    "have no per-message lineage and cannot be decompressed; use `search_context` instead.";

// Only the owner may read or write the file, since it holds conversation text in full.
constexpr fs::perms restoredFileMode = fs::perms::owner_read | fs::perms::owner_write;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.llm-context", "DecompressContextTool");
  return instance;
}

ContextToolDefinition decompressDefinition(std::string name) {
  Json blockID = Json::object();
  blockID["type"] = "string";
  blockID["description"] = "UUID of the compression block to restore (from context_status or search_context).";
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"]["blockID"] = std::move(blockID);
  // This tells the model what to send; requestedBlockID still checks the argument when the call
  // arrives.
  schema["required"] = Json::array({"blockID"});
  return ContextToolDefinition{
      .name = std::move(name),
      .description = decompressDescription,
      .inputSchema = std::make_shared<const Json>(std::move(schema)),
      .riskLevel = kit_agent_tool::CommandRiskLevel::low,
      .executionCapability = kit_agent_tool::ToolExecutionCapability::serialSideEffect,
  };
}

// An absent argument, one that is not a string and text that is no UUID all end in the same error.
// White space and newlines around the id are trimmed first, so an id followed by a line break is
// accepted.
UUID requestedBlockID(const std::string& toolName, const ToolArgumentDictionary& arguments) {
  const auto found = arguments.find("blockID");
  if (found != arguments.end() && found->second.value().is_string()) {
    const auto& text = found->second.value().get_ref<const std::string&>();
    if (auto id = UUID::parse(platform::unicode::trimWhitespaceAndNewlines(text))) return *id;
  }
  throw ToolExecutionError::executionFailed(toolName, "Missing or invalid 'blockID' argument");
}

// What a restore reads on the main actor: the block when the conversation has it, and the messages
// of its lineage that still exist, in lineage order.
struct RestoreReads {
  std::optional<CompressionBlock> block;
  // Kept apart from the messages because a lineage can exist while none of its messages does: then
  // messages is empty, yet a file is still written, with the summary alone.
  bool hasLineage = false;
  std::vector<Message> messages;
};

Task<RestoreReads> readRestore(ContextToolsSourcePtr source, UUID conversationID, UUID blockID) {
  RestoreReads reads;
  const std::vector<CompressionBlock> blocks = co_await source->loadedBlocks(conversationID);
  const auto found =
      std::find_if(blocks.begin(), blocks.end(), [&](const CompressionBlock& block) { return block.id == blockID; });
  // Returns with the block unset, which the caller reports as not found.
  if (found == blocks.end()) co_return reads;
  // A copy, because the list it was found in ends with this coroutine.
  reads.block = *found;
  // The whole list goes in, inactive blocks included: a tier-2 block stands for four tier-1 blocks
  // that were set inactive when it was made, and the message ids are reached through them.
  const auto lineage = llm_context_stores::CompressionBlockStore::expandedSourceMessageIDs(blockID, blocks);
  reads.hasLineage = !lineage.empty();
  for (const UUID& messageID : lineage) {
    // Messages that are gone are skipped, so the number restored can be smaller than the lineage.
    if (auto message = source->message(messageID, conversationID)) reads.messages.push_back(std::move(*message));
  }
  co_return reads;
}

std::string legacyBlockText(const CompressionBlock& block) {
  return "## Block Has No Restorable Lineage\n\nBlock " + block.id.uuidString() + " (tier " +
         std::to_string(block.tier) +
         ") was migrated from the legacy rolling summary, which did not record per-message lineage. Its original "
         "messages cannot be reconstructed. Use `search_context` to look for the detail you need, or read the "
         "block summary below:\n\n" +
         block.summary;
}

// Length is counted in grapheme clusters, so the cut never splits a user-perceived character. A
// text of exactly previewLength comes back whole; a longer one gets the note on top of its prefix
// and so exceeds that length.
std::string preview(const std::string& text) {
  if (platform::unicode::graphemeCount(text) <= DecompressContextTool::previewLength) return text;
  return platform::unicode::graphemePrefix(text, DecompressContextTool::previewLength) +
         "\n\u2026[preview truncated; read the file for full text]";
}

// Creates the conversation's folder and replaces the block's file in it; the system error on failure.
std::error_code writeRestoredFile(const fs::path& folder, const fs::path& file, const std::string& text) {
  std::error_code error;
  platform::paths::createDirectories(folder, error);
  if (error) return error;
  // The path depends only on the conversation and block ids, so restoring a block again meets its
  // earlier file and has to replace it.
  platform::paths::writeFileAtomically(file, text, error, restoredFileMode, platform::paths::ExistingTarget::replace);
  return error;
}

// A descriptor closed at the end of its scope.
struct Descriptor {
  // A negative value stands for a failed open and is left alone by the destructor. Copying is
  // deleted because two owners would close the same number twice.
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Must be called straight after the failing call, before another one can change errno.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Removes the entry `name` of the directory open as `parent`, a directory with everything in it. A
// symbolic link is an entry like a file: removed, never followed. A missing entry is no error.
std::error_code removeEntry(int parent, const std::string& name) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : lastError();
  }
  if (!S_ISDIR(status.st_mode)) {
    // ENOENT counts as success here too: the entry vanished between the check and the removal,
    // which is the wanted outcome.
    return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT ? std::error_code() : lastError();
  }
  // O_NOFOLLOW: should the entry have been swapped for a link since the check, the open fails.
  const int opened = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) return lastError();
  // The names are gathered before anything is deleted, since removing entries while the directory
  // is being read can disturb the listing. It also lets the listing be closed before the
  // recursion, leaving one open descriptor for each level.
  std::vector<std::string> children;
  {
    DIR* listing = ::fdopendir(opened);
    if (!listing) {
      // Saved first because close may change errno. The descriptor is closed by hand since the
      // failed fdopendir did not take it over.
      const auto error = lastError();
      ::close(opened);
      return error;
    }
    // The listing owns `opened`; a duplicate stays open for the removals below.
    Descriptor directory(::dup(opened));
    while (const dirent* entry = ::readdir(listing)) {
      // Copied, as the next readdir may overwrite the entry.
      const std::string child = entry->d_name;
      // Following ".." would lead the removal up into the parent directory.
      if (child != "." && child != "..") children.push_back(child);
    }
    ::closedir(listing);
    if (directory.fd < 0) return lastError();
    for (const auto& child : children) {
      // The first failure ends the removal; what was deleted before it stays deleted.
      if (auto error = removeEntry(directory.fd, child)) return error;
    }
  }
  // Comes last because AT_REMOVEDIR takes only an empty directory. An entry added in the meantime
  // makes it fail, and that error is returned.
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? std::error_code() : lastError();
}

}  // namespace

// A missing directory is accepted here and reported only when the tool is called.
DecompressContextTool::DecompressContextTool(std::string name, ContextToolsSourcePtr source,
                                             std::optional<fs::path> directory)
    : ContextTool(decompressDefinition(std::move(name)), std::move(source)), directory_(std::move(directory)) {}

std::string DecompressContextTool::displaySummary(const ToolArgumentDictionary&) const {
  return "Decompress context block";
}

Task<ToolCallResult> DecompressContextTool::executeWithContext(ToolExecutionContext context,
                                                               ToolArgumentDictionary arguments) const {
  const std::string toolName = name();
  const UUID blockID = requestedBlockID(toolName, arguments);
  if (!directory_) throw ToolExecutionError::executionFailed(toolName, "Decompression storage is unavailable");
  const UUID conversationID = context.conversationID;
  auto reading = platform::async::spawn(readRestore(source(), conversationID, blockID));
  const RestoreReads reads = co_await reading.value();
  if (!reads.block) {
    throw ToolExecutionError::executionFailed(toolName,
                                              "Block " + blockID.uuidString() + " was not found in this conversation");
  }
  const CompressionBlock& block = *reads.block;
  // A block without lineage is an ordinary answer carrying its summary, not an error, and no file
  // is written for it.
  if (!reads.hasLineage)
    co_return ToolCallResult{.content = legacyBlockText(block), .executedAt = platform::foundation::Date::now()};

  const fs::path folder = *directory_ / conversationID.uuidString();
  const fs::path file = folder / (blockID.uuidString() + ".md");
  // Captures by reference, so the locals and the reads have to outlive the work; they live in this
  // coroutine, which waits for the result below. Building the text belongs to the blocking work as
  // well.
  auto write = [&reads, &block, &folder, &file] {
    const std::string text = fileText(block, reads.messages);
    // The preview is made even when the write fails; the error check then throws before it is
    // used.
    return std::make_pair(writeRestoredFile(folder, file, text), preview(text));
  };
  const auto [error, shown] = co_await platform::async::runBlocking(std::move(write));
  if (error)
    throw ToolExecutionError::executionFailed(toolName, "Could not write decompressed file: " + error.message());
  logger().info(pub(t()), "decompressed block=", pub(blockID.uuidString()),
                " messages=", pub(std::to_string(reads.messages.size())));

  std::string text = "## Context Block Decompressed \U0001F4C2\n\nRestored " + std::to_string(reads.messages.size()) +
                     " original message(s) from block " + blockID.uuidString() + " (tier " +
                     std::to_string(block.tier) + ").\n\n- **File**: " + file.string() +
                     "\n- **Covered through message**: " + block.coveredThroughMessageID.uuidString() +
                     "\n\nRead the file to inspect the full source text. The originals were not added back to the "
                     "conversation.\n\n### Preview\n\n" +
                     shown;
  co_return ToolCallResult{.content = std::move(text), .executedAt = platform::foundation::Date::now()};
}

// Every message gets its heading, even one with no content, reasoning or calls, so the number of
// sections matches the number restored.
std::string DecompressContextTool::fileText(const CompressionBlock& block, const std::vector<Message>& messages) {
  std::string text = "# Decompressed context block " + block.id.uuidString() +
                     "\n\nTier: " + std::to_string(block.tier) +
                     "\nCovered through message: " + block.coveredThroughMessageID.uuidString() + "\n\n## Summary\n\n" +
                     block.summary + "\n\n## Original messages\n";
  for (const Message& message : messages) {
    text += "\n### [" + std::string(provider_message::toString(message.role)) + "] " + message.id.uuidString() + "\n";
    if (!message.content.empty()) text += "\n" + message.content + "\n";
    if (message.reasoningContent && !message.reasoningContent->empty()) {
      text += "\nReasoning:\n" + *message.reasoningContent + "\n";
    }
    if (!message.toolCalls) continue;
    for (const auto& call : *message.toolCalls) {
      text += "\nTool call " + call.name + ": " + call.arguments;
      // A result is stored inside its call and is written right below it; a call without one ends
      // after its arguments.
      if (call.result) {
        text += std::string("\nTool result") + (call.result->isError ? " (error)" : "") + ": " + call.result->content;
      }
      text += "\n";
    }
  }
  return text;
}

void removeDecompressedFiles(const fs::path& directory, UUID conversationID, std::error_code& error) {
  // Cleared first, so an error left from an earlier call is not taken for a failure of this one.
  error.clear();
  const Descriptor parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.fd < 0) {
    // No storage directory means there is nothing to remove, which counts as success, just as a
    // missing conversation folder does in removeEntry.
    if (errno != ENOENT) error = lastError();
    return;
  }
  error = removeEntry(parent.fd, conversationID.uuidString());
}

}  // namespace kivo::llm_context_tools
