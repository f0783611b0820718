#pragma once

#include <mutex>
#include <utility>

#include "ProviderACP/ACPTransport.hpp"

namespace kivo::provider_acp {

// The three callbacks of an ACPTransport, handed between threads under a lock of their own: a
// reading thread takes a copy at each call, so a callback may set another (or clear itself) while
// it runs.
class ACPTransportCallbacks {
 public:
  ACPTransport::MessageCallback onMessage() const { return get(onMessage_); }
  void setOnMessage(ACPTransport::MessageCallback callback) { set(onMessage_, std::move(callback)); }
  ACPTransport::EOFCallback onEOF() const { return get(onEOF_); }
  void setOnEOF(ACPTransport::EOFCallback callback) { set(onEOF_, std::move(callback)); }
  ACPTransport::OversizedLineCallback onOversizedLine() const { return get(onOversizedLine_); }
  void setOnOversizedLine(ACPTransport::OversizedLineCallback callback) { set(onOversizedLine_, std::move(callback)); }

 private:
  template <class Callback>
  Callback get(const Callback& callback) const {
    std::lock_guard guard(lock_);
    return callback;
  }
  template <class Callback>
  void set(Callback& slot, Callback callback) {
    std::lock_guard guard(lock_);
    slot = std::move(callback);
  }

  mutable std::mutex lock_;
  ACPTransport::MessageCallback onMessage_;
  ACPTransport::EOFCallback onEOF_;
  ACPTransport::OversizedLineCallback onOversizedLine_;
};

}  // namespace kivo::provider_acp
