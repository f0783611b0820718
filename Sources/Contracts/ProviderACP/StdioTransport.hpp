#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "Platform/Foundation/DescriptorReader.hpp"
#include "ProviderACP/ACPTransport.hpp"

namespace kivo::provider_acp {

// The transport over standard input and output.
//
// Reading: a background thread waits for input (no polling loop), reads what is available and cuts
// it into lines under the transport's lock: each line ends at a line feed, loses one trailing
// carriage return, and is delivered (outside the lock, on the reader thread, in arrival order)
// unless it is empty or holds only spaces and tabs. A partial last line is kept until its line feed
// arrives, at most `maxLineBytes` of it: a longer line is reported once through `onOversizedLine`
// as soon as it passes the limit, and its bytes up to the next line feed are dropped as they
// arrive, never held whole, so memory stays bounded whatever the client sends. At end of input (or a read error) a
// last line without a line feed is delivered like any other, reading stops and `onEOF` is called
// once on the reader thread, after every earlier line. After stop() returns nothing more is
// delivered and end of input is not reported.
//
// Writing: send() queues the line and returns; a thread of the transport writes the queue out in
// order, everything queued during one write in the next, so messages never interleave on the output
// and nothing else ever writes there. Up to `maxQueuedBytes` wait in the queue; a send beyond that
// waits for the client to read. Once a write fails (a closed pipe, with SIGPIPE ignored by the
// process), what is queued is dropped and this and every later send() throws std::system_error with
// its error; reading goes on. flush() returns once everything sent is written, or a write failed.
// Destroying the transport writes out the queue first.
class StdioTransport final : public ACPTransport {
 public:
  // The longest line taken by default (its line feed and carriage return not counted).
  static constexpr std::size_t defaultMaxLineBytes = 64 * 1024 * 1024;
  // The most output bytes queued before send() waits for the client.
  static constexpr std::size_t maxQueuedBytes = 64 * 1024 * 1024;

  // Standard input and standard output.
  StdioTransport();
  // Other descriptors (pipes, sockets); they are not closed by the transport.
  StdioTransport(int inputFD, int outputFD, std::size_t maxLineBytes = defaultMaxLineBytes);
  // Stops reading and waits for the reader thread.
  ~StdioTransport() override;

  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  MessageCallback onMessage() const override;
  void setOnMessage(MessageCallback callback) override;
  EOFCallback onEOF() const override;
  void setOnEOF(EOFCallback callback) override;
  OversizedLineCallback onOversizedLine() const override;
  void setOnOversizedLine(OversizedLineCallback callback) override;

  // Never fails.
  void start() override;
  void send(std::string_view bytes) override;
  void flush() override;
  // Returns once the reader thread has ended (unless called from it).
  void stop() override;

  bool isRunning() const;

 private:
  struct State;
  struct Output;

  std::shared_ptr<State> state_;
  std::unique_ptr<Output> output_;
  platform::foundation::DescriptorReader input_;
};

}  // namespace kivo::provider_acp
