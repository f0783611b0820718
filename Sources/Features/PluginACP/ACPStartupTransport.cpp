/*
 * Stands between a reading transport and a server that is not ready yet, answering early
 * "initialize" requests itself and queueing the rest. Input passes through the receive overloads,
 * which look at `started_` under the mutex to choose between holding and delivering. start() flips
 * that flag and empties the queue under the same mutex, which keeps arrival order across the
 * switch. Output bypasses the queue and goes straight to the wrapped transport.
 */
#include "PluginACP/ACPStartupTransport.hpp"

#include <exception>
#include <utility>

#include "PluginACP/ACPErrorOutput.hpp"
#include "PluginACP/ACPProtocolHandler.hpp"
#include "ProviderACP/ACPMethod.hpp"

namespace kivo::plugin_acp {

using provider_acp::ACPMessage;

ACPStartupTransport::ACPStartupTransport(std::shared_ptr<provider_acp::ACPTransport> inner, ACPConfig config)
    : inner_(std::move(inner)), config_(std::move(config)) {}

// The installed lambdas capture a bare `this`, so they must be gone before the members they use
// are destroyed.
ACPStartupTransport::~ACPStartupTransport() {
  inner_->setOnMessage(nullptr);
  inner_->setOnOversizedLine(nullptr);
  inner_->setOnEOF(nullptr);
}

// All three callbacks are in place before reading starts, so no early line finds an empty slot.
void ACPStartupTransport::begin() {
  // The wrapped transport outlives no call of these: its callbacks are cleared before it goes.
  inner_->setOnMessage([this](std::string line) { receive(std::move(line)); });
  inner_->setOnOversizedLine([this] { receive(Held{Held::Kind::oversizedLine, {}}); });
  inner_->setOnEOF([this] { receive(Held{Held::Kind::endOfInput, {}}); });
  inner_->start();
}

std::optional<std::optional<provider_acp::ACPFSClientCapabilities>> ACPStartupTransport::answeredFileSystem() const {
  std::lock_guard lock(mutex_);
  return answeredFileSystem_;
}

void ACPStartupTransport::receive(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (started_) {
      deliver(Held{Held::Kind::line, std::move(line)});
      return;
    }
    // An oversized line or the end of input in the queue also counts here, so it too stops early
    // answers.
    if (!held_.empty()) {
      held_.push_back(Held{Held::Kind::line, std::move(line)});
      return;
    }
  }
  // Nothing waits before this line, and only this thread adds lines: it may be answered now.
  std::optional<ACPMessage> message;
  try {
    message = ACPMessage::decoded(line);
  } catch (...) {
    // The server answers what cannot be read, in its place.
  }
  const auto* request = message ? message->asRequest() : nullptr;
  if (!request || request->method != provider_acp::ACPMethod::initialize) {
    // The other overload takes the lock afresh and checks `started_` again, as the server may have
    // started during decoding. Once queued, this line makes later ones wait.
    receive(Held{Held::Kind::line, std::move(line)});
    return;
  }
  // Built without the lock, so start() is not held up; the flag must therefore be checked again
  // below, and the outcome is dropped if the server has taken over.
  auto outcome = ACPProtocolHandler::answerInitialize(*request, config_);
  {
    std::lock_guard lock(mutex_);
    if (started_) {
      // The server started meanwhile: it answers the request itself, in order.
      deliver(Held{Held::Kind::line, std::move(line)});
      return;
    }
    // Stored under the lock while `started_` is still false, so the value no longer changes once
    // start() has set the flag.
    if (outcome.fileSystem) answeredFileSystem_ = std::move(outcome.fileSystem);
  }
  try {
    inner_->send(outcome.reply.encoded());
  } catch (...) {
    writeErrorLine("ACP stdio write failed: " + describeError(std::current_exception()));
  }
}

void ACPStartupTransport::receive(Held held) {
  std::lock_guard lock(mutex_);
  if (started_) {
    deliver(std::move(held));
  } else {
    held_.push_back(std::move(held));
  }
}

// The callback is looked up at delivery, and an event without one is dropped, so the server has to
// set its callbacks before start().
void ACPStartupTransport::deliver(Held held) {
  switch (held.kind) {
    case Held::Kind::line:
      if (auto callback = callbacks_.onMessage()) callback(std::move(held.line));
      break;
    case Held::Kind::oversizedLine:
      if (auto callback = callbacks_.onOversizedLine()) callback();
      break;
    case Held::Kind::endOfInput:
      if (auto callback = callbacks_.onEOF()) callback();
      break;
  }
}

ACPStartupTransport::MessageCallback ACPStartupTransport::onMessage() const { return callbacks_.onMessage(); }

// Only the server's side is stored here; the wrapped transport keeps the callbacks that begin()
// installed.
void ACPStartupTransport::setOnMessage(MessageCallback callback) { callbacks_.setOnMessage(std::move(callback)); }

ACPStartupTransport::EOFCallback ACPStartupTransport::onEOF() const { return callbacks_.onEOF(); }

void ACPStartupTransport::setOnEOF(EOFCallback callback) { callbacks_.setOnEOF(std::move(callback)); }

ACPStartupTransport::OversizedLineCallback ACPStartupTransport::onOversizedLine() const {
  return callbacks_.onOversizedLine();
}

void ACPStartupTransport::setOnOversizedLine(OversizedLineCallback callback) {
  callbacks_.setOnOversizedLine(std::move(callback));
}

void ACPStartupTransport::start() {
  {
    std::lock_guard lock(mutex_);
    // The lock stays held through the whole hand-over: with A and B queued, a line C read
    // meanwhile blocks in receive and is delivered after B. The callbacks run under this
    // non-recursive mutex, so they must not call back into anything here that locks it.
    started_ = true;
    while (!held_.empty()) {
      Held held = std::move(held_.front());
      held_.pop_front();
      deliver(std::move(held));
    }
  }
  inner_->start();  // after a stop: reads again
}

void ACPStartupTransport::send(std::string_view bytes) { inner_->send(bytes); }

void ACPStartupTransport::flush() { inner_->flush(); }

// `started_` stays as it is, so input after a stop and a new start() is delivered directly.
void ACPStartupTransport::stop() { inner_->stop(); }

}  // namespace kivo::plugin_acp
