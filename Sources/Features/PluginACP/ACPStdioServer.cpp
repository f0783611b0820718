#include "PluginACP/ACPStdioServer.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "PluginACP/ACPErrorOutput.hpp"

namespace kivo::plugin_acp {

namespace {

using provider_acp::ACPError;
using provider_acp::ACPMessage;
using provider_acp::JSONValue;

}  // namespace

ACPStdioServer::ACPStdioServer(std::shared_ptr<provider_acp::ACPTransport> transport,
                               std::shared_ptr<ACPMessageHandling> handler)
    : transport_(std::move(transport)), handler_(std::move(handler)) {}

ACPStdioServer::~ACPStdioServer() { handOver(); }

void ACPStdioServer::start() {
  const std::weak_ptr<ACPStdioServer> weak = weak_from_this();
  handler_->onSend = [weak](const ACPMessage& message) {
    if (const auto server = weak.lock()) server->send(message);
  };
  // The reader thread only queues jobs; the main actor runs them in the order they were queued.
  const auto mainActor = platform::async::MainActor::executor();
  transport_->setOnMessage([weak, mainActor](std::string line) {
    mainActor->post([weak, line = std::move(line)] {
      if (const auto server = weak.lock()) server->receive(line);
    });
  });
  // A line too long to take is answered as text that cannot be parsed, in its place among the lines.
  transport_->setOnOversizedLine([weak, mainActor] {
    mainActor->post([weak] {
      if (const auto server = weak.lock()) server->send(ACPMessage::error(JSONValue::null(), ACPError::parseError()));
    });
  });
  transport_->setOnEOF([weak, mainActor] {
    mainActor->post([weak] {
      if (const auto server = weak.lock(); server && server->onEOF) server->onEOF();
    });
  });
  transport_->start();
  running_ = true;
}

void ACPStdioServer::stop() {
  running_ = false;
  handOver();
  transport_->setOnMessage(nullptr);
  transport_->setOnOversizedLine(nullptr);
  transport_->setOnEOF(nullptr);
  transport_->stop();
}

void ACPStdioServer::send(const ACPMessage& message) {
  std::string line;
  try {
    line = message.encoded();
  } catch (...) {
    writeErrorLine("ACP stdio write failed: " + describeError(std::current_exception()));
    return;
  }
  if (handOverQueued_) {
    outbox_.push_back(std::move(line));
    return;
  }
  write(line);
  if (!running_) return;
  // What is sent until the jobs queued by now have run goes out together after them.
  handOverQueued_ = true;
  platform::async::MainActor::executor()->post([weak = weak_from_this()] {
    if (const auto server = weak.lock()) server->handOver();
  });
}

void ACPStdioServer::handOver() {
  handOverQueued_ = false;
  const std::vector<std::string> lines = std::exchange(outbox_, {});
  for (const auto& line : lines) write(line);
}

void ACPStdioServer::write(const std::string& line) {
  try {
    transport_->send(line);
  } catch (...) {
    writeErrorLine("ACP stdio write failed: " + describeError(std::current_exception()));
  }
}

void ACPStdioServer::receive(std::string_view line) {
  std::optional<ACPMessage> message;
  try {
    message = ACPMessage::decoded(line);
  } catch (const provider_acp::ACPInvalidMessageError& invalid) {
    send(ACPMessage::error(invalid.id(), ACPError::invalidRequest()));
    return;
  } catch (...) {
    send(ACPMessage::error(JSONValue::null(), ACPError::parseError()));
    return;
  }
  std::optional<ACPMessage> reply;
  try {
    reply = handler_->handle(*message);
  } catch (...) {
    // The handler answers every problem itself; should it throw all the same, a request still
    // gets an answer and the server keeps serving.
    if (const auto* request = message->asRequest()) reply = ACPMessage::error(request->id, ACPError::internalError());
  }
  if (reply) send(*reply);
}

}  // namespace kivo::plugin_acp
