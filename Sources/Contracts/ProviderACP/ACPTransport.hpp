#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kivo::provider_acp {

// The byte channel of the protocol: incoming lines and end of input through two callbacks,
// outgoing messages one line each. Knows nothing of JSON. One shared instance, never copied.
class ACPTransport {
 public:
  // Receives one complete non-empty line, without its line feed.
  using MessageCallback = std::function<void(std::string line)>;
  using EOFCallback = std::function<void()>;
  // Called in a line's place when the line was longer than the transport takes: its bytes were
  // dropped without being held, and reading goes on after its line feed.
  using OversizedLineCallback = std::function<void()>;

  virtual ~ACPTransport() = default;

  // Set before start() and cleared after stop(); read at the moment of each call.
  virtual MessageCallback onMessage() const = 0;
  virtual void setOnMessage(MessageCallback callback) = 0;
  virtual EOFCallback onEOF() const = 0;
  virtual void setOnEOF(EOFCallback callback) = 0;
  virtual OversizedLineCallback onOversizedLine() const = 0;
  virtual void setOnOversizedLine(OversizedLineCallback callback) = 0;

  // Begins reading; may fail (throws). A call while running does nothing.
  virtual void start() = 0;
  // Writes one message (a compact JSON text without raw line feeds) followed by a line feed, or
  // queues it for writing in order. Throws when writing failed.
  virtual void send(std::string_view bytes) = 0;
  // Returns once every message sent is written (or writing failed). Default: sends write at once.
  virtual void flush() {}
  // Ends reading; a later start() reads again.
  virtual void stop() = 0;
};

}  // namespace kivo::provider_acp
