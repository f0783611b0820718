#pragma once
// Follows the bytes handed to the emulator's parser just far enough to know when a run of
// printable ASCII would print as itself, one cell a byte, at the cursor: the parser stands
// between sequences (not inside an escape, a control sequence or a string), the character set in
// use is plain ASCII with no shift, and neither insert mode, origin mode nor left and right
// margins are on. Where it cannot be sure (a malformed sequence, a reset it does not know the
// parser to perform) it stays on the side of "not plain", so such runs go the long way.
//
// It also follows libvterm's UTF-8 decoders: text that starts with an ASCII byte is decoded by the
// set shifted in, each of G0 to G3 by a decoder of its own (UTF-8 until another set is designated
// for it), text that starts with a high byte by one more, each keeping a sequence cut by the end
// of a write or by a control for the next. A run whose last character is handed over in a write
// of its own moves what follows it from the high bytes' decoder to G0's; that is only the same
// when G0's has nothing pending and what follows ends its text with whole sequences.
//
// libvterm 0.1 decodes a text into room for as many characters as the write holds bytes from the
// text's start on. A decoder starts a text with nothing pending only as often as it can fill that
// room; one that starts with a sequence still open (cut by a control or by the end of a write)
// may give one character more, which then lands past the room (its value is lost) or, the room
// being full, the write's last byte begins a text of its own. A write that ends inside such a
// text is never made here, and after one the tracker no longer knows what either decoder holds.
//
// It also keeps the scroll region libvterm sets, which a shorter grid can leave below its end.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo::kit_terminal_core {

class TerminalSequenceTracker {
 public:
  // The parser stands between sequences: the next printable byte is text.
  bool betweenSequences() const noexcept { return state_ == State::ground; }
  // Printable ASCII prints as itself and moves the cursor one cell a byte.
  bool printsPlainText() const noexcept {
    return !singleShift_ && shiftedIn_ == 0 && plainSet_[0] && !insert_ && !origin_ && !margins_;
  }
  // G0 decodes UTF-8 (no other set was designated for it).
  bool plainSetDecodesUtf8() const noexcept { return setDecodesUtf8_[0]; }
  // The text being taken goes through the decoder of text that starts with a high byte.
  bool inHighText() const noexcept { return decoder_ == Decoder::high; }
  // Neither G0's decoder nor the high bytes' one holds part of a sequence, as far as is known.
  bool decodersIdle() const noexcept { return setPending_[0] == 0 && highPending_ == 0; }
  // Whether a run of printable ASCII starting here may have its first character end a write and
  // its last one begin a write of its own; `rest` is what follows the run in this write.
  bool mayCutAroundRun(const char* rest, std::size_t size) const noexcept;
  // What the parser is handed for a byte: the byte itself; a cancel (CAN) in its place, or
  // nothing, where libvterm must not see the sequence it belongs to (libvterm 0.1 crashes on it);
  // for the last byte of a repeat of the last character, the byte only where the emulator printed
  // a character that takes a cell (otherwise a cancel: libvterm 0.1 would loop for ever).
  // An escape inside a string is held back and handed with the byte after it, in one write:
  // libvterm 0.1 ends a string one byte before the backslash of its terminator, reading before
  // the write where the escape is not in the same write and stretch of the string (a NUL, DEL
  // or control between them, or the end of a write). A NUL or DEL after a held escape is
  // dropped; another control acts in the string.
  enum class Handing : std::uint8_t { byte, cancel, nothing, repeat, hold, afterHeldEscape };
  // One byte as the parser takes it (outside a run of ASCII text).
  Handing take(unsigned char byte) noexcept;
  // A run of `count` printable ASCII characters taken between sequences (how many matters only
  // after a single shift).
  void takeAsciiText(std::size_t count = 1) noexcept;
  // Bytes from 0x80 on taken between sequences, as taking each of them would.
  void takeHighText(const char* bytes, std::size_t size) noexcept;
  // Between sequences, where `bytes` starts with a whole control sequence that libvterm performs
  // as it is and that changes nothing the tracker follows (parameters of digits and semicolons
  // alone, fewer than libvterm holds; no leader or intermediate; a final byte that sets no mode,
  // repeats nothing and sets no scroll region, such as a colour or a cursor move): takes it and
  // answers its length, as taking its bytes one by one would. Otherwise takes nothing and answers 0.
  std::size_t takeOrdinaryControlSequence(const char* bytes, std::size_t size) noexcept;
  // The length of such a sequence at the start of `bytes` that changes colours or attributes
  // alone (final byte "m"); 0 for any other.
  std::size_t colourChangeLength(const char* bytes, std::size_t size) const noexcept;
  // The scroll region as libvterm keeps it on a grid of this many rows (DECSTBM, "CSI top ; bottom
  // r", bounded by the grid when it comes; a new grid cuts the region's end to it and leaves its
  // top line as it was).
  void setRows(int rows) noexcept;
  // Whether the region starts above its end (libvterm's line records end with the grid).
  bool scrollRegionFits() const noexcept { return scrollRegionTop_ < (scrollRegionBottom_ > -1 ? scrollRegionBottom_ : rows_); }
  // Whether the scroll region is the whole grid.
  bool scrollsWholeGrid() const noexcept {
    return scrollRegionTop_ == 0 && (scrollRegionBottom_ == -1 || scrollRegionBottom_ == rows_);
  }
  // A write to the parser ended: the next text starts a decoding of its own.
  void endWrite() noexcept;
  // The emulator's state went back to its defaults (a hard or soft reset).
  void reset() noexcept;

 private:
  enum class State : std::uint8_t { ground, escape, controlSequence, string, stringEscape };
  // Which decoder the current text goes through: none between texts; the UTF-8 decoder of the set
  // shifted in at its start (`textSet_`); that set's table, which a high byte ends; the one for
  // text that starts with a high byte.
  enum class Decoder : std::uint8_t { none, set, table, high };
  // Bytes still owed to a UTF-8 sequence; `unknown` when it cannot be told.
  static constexpr int unknown = 99;
  static void decode(int& pending, unsigned char byte) noexcept;
  Handing takeOutsideText(unsigned char byte) noexcept;
  // The length of an ordinary control sequence at the start of `bytes` between sequences; 0 for
  // any other.
  std::size_t ordinaryControlSequenceLength(const char* bytes, std::size_t size) const noexcept;
  void takeHighText(unsigned char byte) noexcept;
  void control(unsigned char byte) noexcept;
  void escapeByte(unsigned char byte, bool mayBeControl) noexcept;
  Handing controlSequenceByte(unsigned char byte) noexcept;
  void finishControlSequence(unsigned char final) noexcept;
  // What every decoder holds can no longer be told.
  void forgetDecoders() noexcept;

  State state_ = State::ground;
  // Escape sequence: its intermediate bytes (only the first is kept, with their count).
  unsigned char intermediate_ = 0;
  int intermediateCount_ = 0;
  // Control sequence: the part being read, its leader, parameters and whether libvterm performs it
  // as the tracker reads it.
  enum class Phase : std::uint8_t { leader, parameters, intermediates };
  Phase phase_ = Phase::leader;
  unsigned char leader_ = 0;
  int leaderBytes_ = 0;
  static constexpr int maxParameters = 16;
  std::array<int, maxParameters> parameters_{};
  int parameterCount_ = 0;
  bool sawIntermediate_ = false;
  bool forgotten_ = false;  // cancelled for libvterm, its bytes kept from it
  bool wellFormed_ = true;
  // Character sets G0 to G3: whether each is plain ASCII; which one is shifted in.
  std::array<bool, 4> plainSet_{true, true, true, true};
  int shiftedIn_ = 0;
  bool singleShift_ = false;
  bool insert_ = false;
  bool origin_ = false;
  bool margins_ = false;
  std::array<bool, 4> setDecodesUtf8_{true, true, true, true};
  Decoder decoder_ = Decoder::none;
  int textSet_ = 0;
  std::array<int, 4> setPending_{};
  int highPending_ = 0;
  // The current text started with its decoder inside a sequence.
  bool textStartedOpen_ = false;
  // The grid's rows; the scroll region's first line and the line after its last (-1: the grid's
  // end), as libvterm keeps them.
  int rows_ = 1;
  int scrollRegionTop_ = 0;
  int scrollRegionBottom_ = -1;
};

// Text bytes come by the thousand: taken here, inline.
inline void TerminalSequenceTracker::decode(int& pending, unsigned char byte) noexcept {
  if (byte < 0x80) {
    pending = 0;
  } else if (byte < 0xc0) {
    if (pending > 0 && pending != unknown) --pending;
  } else if (byte < 0xe0) {
    pending = 1;
  } else if (byte < 0xf0) {
    pending = 2;
  } else if (byte < 0xf8) {
    pending = 3;
  } else if (byte < 0xfc) {
    pending = 4;
  } else if (byte < 0xfe) {
    pending = 5;
  }
  // 0xfe and 0xff stand for U+FFFD and leave an open sequence open.
}

inline void TerminalSequenceTracker::takeAsciiText(std::size_t count) noexcept {
  if (singleShift_) {
    // The shifted character is decoded alone; the text after it starts anew, with the rest of the
    // run where there is more of it (a high byte after it then goes on in that text's decoder).
    singleShift_ = false;
    forgetDecoders();
    decoder_ = Decoder::none;
    if (count < 2) return;
  }
  if (decoder_ == Decoder::none) {
    // What another set's decoder holds waits for that set's next text.
    textSet_ = shiftedIn_;
    decoder_ = setDecodesUtf8_[static_cast<std::size_t>(textSet_)] ? Decoder::set : Decoder::table;
    textStartedOpen_ = decoder_ == Decoder::set && setPending_[static_cast<std::size_t>(textSet_)] != 0;
  }
  if (decoder_ == Decoder::set) setPending_[static_cast<std::size_t>(textSet_)] = 0;
  if (decoder_ == Decoder::high) highPending_ = 0;
}

inline void TerminalSequenceTracker::takeHighText(unsigned char byte) noexcept {
  if (singleShift_) {
    // Decoded alone by G2's or G3's decoder; the shift may stay for the next byte (it ends only
    // once a character came out).
    forgetDecoders();
    decoder_ = Decoder::none;
    return;
  }
  if (decoder_ == Decoder::none || decoder_ == Decoder::table) {
    decoder_ = Decoder::high;
    textStartedOpen_ = highPending_ != 0;
  }
  decode(decoder_ == Decoder::set ? setPending_[static_cast<std::size_t>(textSet_)] : highPending_, byte);
}

inline void TerminalSequenceTracker::takeHighText(const char* bytes, std::size_t size) noexcept {
  for (std::size_t index = 0; index < size; ++index) takeHighText(static_cast<unsigned char>(bytes[index]));
}

inline TerminalSequenceTracker::Handing TerminalSequenceTracker::take(unsigned char byte) noexcept {
  if (state_ == State::ground && byte >= 0x20 && byte != 0x7f) {
    if (byte < 0x80)
      takeAsciiText();
    else
      takeHighText(byte);
    return Handing::byte;
  }
  return takeOutsideText(byte);
}

}  // namespace kivo::kit_terminal_core
