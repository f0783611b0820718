#include "KitTerminalCore/TerminalSequenceTracker.hpp"

#include <algorithm>

namespace kivo::kit_terminal_core {

bool TerminalSequenceTracker::mayCutAroundRun(const char* rest, std::size_t size) const noexcept {
  // The run starts a text of G0 (plain text is only ever printed with G0 shifted in), or goes on
  // with the current one.
  const bool startedOpen = decoder_ == Decoder::none ? setDecodesUtf8_[0] && setPending_[0] != 0 : textStartedOpen_;
  if (startedOpen) return false;
  if (decoder_ != Decoder::high) return true;
  if (!setDecodesUtf8_[0]) {
    // G0's table takes the last character and ends its text at the next high byte, where the high
    // bytes' decoder starts a text of its own; libvterm joins a combining mark at the start of a
    // text to the character before it only where the cursor moved one cell, which at the right
    // margin it does not. The same only where the run ends its text.
    return size == 0 || static_cast<unsigned char>(rest[0]) < 0x80;
  }
  if (setPending_[0] != 0) return false;
  // What follows, up to the control that ends its text, must end with whole sequences; a text
  // running on past this many bytes is not looked at.
  constexpr std::size_t lookAhead = 256;
  int pending = 0;
  for (std::size_t index = 0; index < std::min(size, lookAhead); ++index) {
    const auto byte = static_cast<unsigned char>(rest[index]);
    if (byte < 0x20 || byte == 0x7f) return pending == 0;
    decode(pending, byte);
  }
  return size <= lookAhead && pending == 0;
}

std::size_t TerminalSequenceTracker::ordinaryControlSequenceLength(const char* bytes, std::size_t size) const noexcept {
  if (state_ != State::ground || size < 3 || bytes[0] != '\x1b' || bytes[1] != '[') return 0;
  int separators = 0;
  for (std::size_t index = 2; index < size; ++index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte >= '0' && byte <= '9') continue;
    if (byte == ';') {
      if (++separators >= maxParameters - 1) return 0;
      continue;
    }
    if (byte < 0x40 || byte > 0x7e || byte == 'h' || byte == 'l' || byte == 'b' || byte == 'r') return 0;
    return index + 1;
  }
  return 0;
}

std::size_t TerminalSequenceTracker::takeOrdinaryControlSequence(const char* bytes, std::size_t size) noexcept {
  const std::size_t length = ordinaryControlSequenceLength(bytes, size);
  // What is left of it once taken: the parser between sequences, no text being decoded.
  if (length != 0) decoder_ = Decoder::none;
  return length;
}

std::size_t TerminalSequenceTracker::colourChangeLength(const char* bytes, std::size_t size) const noexcept {
  const std::size_t length = ordinaryControlSequenceLength(bytes, size);
  return length != 0 && bytes[length - 1] == 'm' ? length : 0;
}

void TerminalSequenceTracker::endWrite() noexcept {
  if (decoder_ != Decoder::none && textStartedOpen_) forgetDecoders();
  decoder_ = Decoder::none;
}

void TerminalSequenceTracker::forgetDecoders() noexcept {
  setPending_.fill(unknown);
  highPending_ = unknown;
}

TerminalSequenceTracker::Handing TerminalSequenceTracker::takeOutsideText(unsigned char byte) noexcept {
  decoder_ = Decoder::none;
  // NUL and DEL are dropped everywhere; CAN and SUB cancel any sequence; ESC starts one (inside a
  // string it may be the first half of the string terminator, held back until the next byte).
  const bool held = state_ == State::stringEscape;
  if (byte == 0x00 || byte == 0x7f) return held ? Handing::nothing : Handing::byte;
  if (byte == 0x18 || byte == 0x1a) {
    state_ = State::ground;
    return held ? Handing::afterHeldEscape : Handing::byte;
  }
  if (byte == 0x1b) {
    state_ = state_ == State::string ? State::stringEscape : State::escape;
    intermediateCount_ = 0;
    if (state_ == State::stringEscape) return Handing::hold;
    return held ? Handing::afterHeldEscape : Handing::byte;
  }
  if (byte == 0x07 && (state_ == State::string || held)) {
    // With the escape held back, BEL ends the string.
    state_ = State::ground;
    return Handing::byte;
  }
  // Other C0 controls act wherever they come, also inside a sequence.
  if (byte < 0x20) {
    control(byte);
    return Handing::byte;
  }
  switch (state_) {
    case State::ground: return Handing::byte;
    case State::escape: escapeByte(byte, true); return Handing::byte;
    case State::stringEscape:
      if (byte == '\\') {
        state_ = State::ground;
        return Handing::afterHeldEscape;
      }
      // Any other escape ends the string and is taken as an escape of its own; libvterm 0.1 (the
      // system's) reads it as a C1 control there too, so "ESC ]" opens another string and "ESC ["
      // a control sequence.
      state_ = State::escape;
      escapeByte(byte, true);
      return Handing::afterHeldEscape;
    case State::controlSequence: return controlSequenceByte(byte);
    case State::string: return Handing::byte;
  }
  return Handing::byte;
}

void TerminalSequenceTracker::reset() noexcept {
  plainSet_ = {true, true, true, true};
  shiftedIn_ = 0;
  singleShift_ = false;
  insert_ = false;
  origin_ = false;
  margins_ = false;
  setDecodesUtf8_ = {true, true, true, true};
  scrollRegionTop_ = 0;
  scrollRegionBottom_ = -1;
  forgetDecoders();
}

void TerminalSequenceTracker::setRows(int rows) noexcept {
  rows_ = rows;
  if (scrollRegionBottom_ > -1) scrollRegionBottom_ = std::min(scrollRegionBottom_, rows);
}

void TerminalSequenceTracker::control(unsigned char byte) noexcept {
  if (byte == 0x0e) shiftedIn_ = 1;  // shift out: G1
  if (byte == 0x0f) shiftedIn_ = 0;  // shift in: G0
}

void TerminalSequenceTracker::escapeByte(unsigned char byte, bool mayBeControl) noexcept {
  // A byte past ASCII is neither an intermediate nor a final: libvterm's parser passes over it and
  // the escape goes on, so "ESC \xf2 ( 0" still designates the line-drawing set.
  if (byte >= 0x80) return;
  if (byte >= 0x20 && byte <= 0x2f) {
    if (intermediateCount_++ == 0) intermediate_ = byte;
    return;
  }
  state_ = State::ground;
  // libvterm 0.1 opens a control sequence, an operating system command or a device control
  // string whatever intermediates came before; it opens no other string (start of string,
  // privacy message and application program command are controls it performs nothing for).
  switch (byte) {
    case '[':
      state_ = State::controlSequence;
      phase_ = Phase::leader;
      forgotten_ = false;
      leader_ = 0;
      leaderBytes_ = 0;
      parameterCount_ = 0;
      sawIntermediate_ = false;
      wellFormed_ = true;
      return;
    case ']':
    case 'P': state_ = State::string; return;
    default: break;
  }
  if (mayBeControl && intermediateCount_ == 0 && byte >= 0x40 && byte < 0x60) {
    // ESC and a byte of 0x40–0x5f stand for the C1 control 0x80 higher: single shifts 2 and 3.
    if (byte == 'N' || byte == 'O') singleShift_ = true;
    return;
  }
  if (intermediateCount_ == 1 && intermediate_ >= '(' && intermediate_ <= '+') {
    // Designates G0 to G3: only "B" is plain ASCII, and the set no longer decodes UTF-8 (its
    // table keeps nothing from one byte to the next). libvterm 0.1 knows the line-drawing set
    // "0", the British set "A" and ASCII "B"; naming another set changes nothing.
    if (byte != '0' && byte != 'A' && byte != 'B') return;
    const auto set = static_cast<std::size_t>(intermediate_ - '(');
    plainSet_[set] = byte == 'B';
    setDecodesUtf8_[set] = false;
    setPending_[set] = 0;
    return;
  }
  if (intermediateCount_ != 0) return;
  switch (byte) {
    case 'n': shiftedIn_ = 2; break;  // locking shift 2
    case 'o': shiftedIn_ = 3; break;  // locking shift 3
    case 'c': reset(); break;         // full reset
    default: break;
  }
}

TerminalSequenceTracker::Handing TerminalSequenceTracker::controlSequenceByte(unsigned char byte) noexcept {
  // libvterm 0.1 reads leader bytes, then parameters, then intermediates and the final byte; a
  // byte out of that order (one past ASCII among them) ends the sequence unperformed and is
  // dropped, and what follows is text again. The bytes of a sequence it was told to forget are
  // kept from it up to the one that ends the sequence.
  const Handing kept = forgotten_ ? Handing::nothing : Handing::byte;
  if (phase_ == Phase::leader) {
    if (byte >= 0x3c && byte <= 0x3f) {
      // A leader of more than one byte is performed by nothing.
      if (leaderBytes_++ == 0)
        leader_ = byte;
      else
        wellFormed_ = false;
      return kept;
    }
    phase_ = Phase::parameters;
  }
  if (phase_ == Phase::parameters) {
    if (byte == ';' || byte == ':') {
      // A sub-parameter after ':' is counted as a parameter of its own.
      if (byte == ':') wellFormed_ = false;
      if (parameterCount_ == 0) parameters_[static_cast<std::size_t>(parameterCount_++)] = -1;
      if (parameterCount_ == maxParameters) {
        // libvterm 0.1 holds this many parameters and writes the next one past them (it then
        // crashes): the sequence is cancelled and its remaining bytes kept from it.
        if (forgotten_) return kept;
        forgotten_ = true;
        return Handing::cancel;
      }
      parameters_[static_cast<std::size_t>(parameterCount_++)] = -1;
      return kept;
    }
    if (byte >= '0' && byte <= '9') {
      if (parameterCount_ == 0) parameters_[static_cast<std::size_t>(parameterCount_++)] = -1;
      int& value = parameters_[static_cast<std::size_t>(parameterCount_ - 1)];
      value = std::min(std::max(value, 0) * 10 + (byte - '0'), 1000000);
      return kept;
    }
    phase_ = Phase::intermediates;
  }
  if (byte >= 0x20 && byte <= 0x2f) {
    sawIntermediate_ = true;
    return kept;
  }
  state_ = State::ground;
  if (forgotten_) return kept;
  if (byte < 0x40 || byte > 0x7e) return Handing::byte;
  finishControlSequence(byte);
  // Repeat the last character (REP): libvterm 0.1 loops for ever where that character took no
  // cell, or where it printed none since it started.
  if (byte == 'b' && leader_ == 0 && !sawIntermediate_) return Handing::repeat;
  return Handing::byte;
}

void TerminalSequenceTracker::finishControlSequence(unsigned char final) noexcept {
  if (final == 'r' && leader_ == 0 && !sawIntermediate_) {
    // As libvterm 0.1 sets it: a missing or zero top is the first line; a region that ends at or
    // above its top is the whole grid.
    int top = std::clamp((parameterCount_ >= 1 && parameters_[0] > 0 ? parameters_[0] : 1) - 1, 0, rows_);
    int bottom = parameterCount_ < 2 || parameters_[1] < 0 ? -1 : parameters_[1];
    bottom = top == 0 && bottom == rows_ ? -1 : std::min(bottom, rows_);
    if ((bottom > -1 ? bottom : rows_) <= top) {
      top = 0;
      bottom = -1;
    }
    scrollRegionTop_ = top;
    scrollRegionBottom_ = bottom;
    return;
  }
  if ((final != 'h' && final != 'l') || sawIntermediate_) return;
  const bool set = final == 'h';
  // A mode is taken as set by any mention of it, and as reset only by a plain sequence naming it
  // alone: where the parser might read a sequence otherwise, the mode counts as on.
  const bool alone = wellFormed_ && parameterCount_ == 1;
  const auto apply = [&](bool& mode, int number) {
    for (int index = 0; index < parameterCount_; ++index)
      if (parameters_[static_cast<std::size_t>(index)] == number) {
        if (set)
          mode = true;
        else if (alone)
          mode = false;
      }
  };
  if (leader_ == 0) apply(insert_, 4);
  if (leader_ == '?') {
    apply(origin_, 6);
    apply(margins_, 69);
  }
}

}  // namespace kivo::kit_terminal_core
