#include "KitTerminalCore/KivoTerminalView.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <tuple>

#include "KitTerminalCore/TerminalProcessTree.hpp"
#include "KitTerminalCore/TerminalSequenceTracker.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Process/CleanSpawn.hpp"
#include "Platform/Process/ProcessDescriptor.hpp"

namespace kivo::kit_terminal_core {

namespace process = platform::process;

namespace {

bool printable(char byte) { return byte >= 0x20 && byte < 0x7f; }

// Where the run of printable ASCII from `at` ends (the first other byte, or `size`): sixteen bytes
// at a time (SSE2, which every x86-64 processor has; others take the byte loop).
std::size_t printableEnd(const char* bytes, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
  const __m128i control = _mm_set1_epi8(0x1f);
  const __m128i del = _mm_set1_epi8(0x7f);
  for (; at + 16 <= size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // Compared signed, the bytes from 0x80 on are below the controls' end too.
    const __m128i text = _mm_andnot_si128(_mm_cmpeq_epi8(chunk, del), _mm_cmpgt_epi8(chunk, control));
    if (const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(text)) ^ 0xffffu; other != 0)
      return at + static_cast<std::size_t>(__builtin_ctz(other));
  }
#endif
  while (at < size && printable(bytes[at])) ++at;
  return at;
}

// Whether a CJK ideograph that takes two cells, U+4000 to U+9FFF, starts at `at` whole: a lead
// byte from E4 to E9 and two continuation bytes.
bool wideIdeographAt(const char* bytes, std::size_t at, std::size_t size) {
  if (size - at < 3) return false;
  const auto lead = static_cast<unsigned char>(bytes[at]);
  return lead >= 0xe4 && lead <= 0xe9 && (static_cast<unsigned char>(bytes[at + 1]) & 0xc0) == 0x80 &&
         (static_cast<unsigned char>(bytes[at + 2]) & 0xc0) == 0x80;
}

// Where the run of text from `at` on made of printable ASCII and wide ideographs ends, cut back to
// its last ASCII character, and the cells it takes (as many as its bytes where it has no
// ideograph).
struct TextRun {
  std::size_t end = 0;
  int cells = 0;
};
TextRun textRunEnd(const char* bytes, std::size_t at, std::size_t size) {
  TextRun run{at, 0};
  int cells = 0;
  while (at < size) {
    if (printable(bytes[at])) {
      const std::size_t end = printableEnd(bytes, at + 1, size);
      cells += static_cast<int>(end - at);
      at = end;
      run = {at, cells};
    } else if (wideIdeographAt(bytes, at, size)) {
      at += 3;
      cells += 2;
    } else {
      break;
    }
  }
  return run;
}

// Where the run of bytes from 0x80 on from `at` ends (the first byte below, or `size`).
std::size_t highEnd(const char* bytes, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(chunk)) ^ 0xffffu; other != 0)
      return at + static_cast<std::size_t>(__builtin_ctz(other));
  }
#endif
  while (at < size && static_cast<unsigned char>(bytes[at]) >= 0x80) ++at;
  return at;
}

}  // namespace

// The emulator: libvterm's parser and state, over a screen of our own. Every call holds the lock;
// what the emulator reports while it parses (a new title, answers to queries) is collected and
// handed out after. The screen is a list of lines, so that scrolling the whole screen by a line
// hands the top line to the history and appends a blank one instead of moving every cell (as
// libvterm's own screen does); scrolls of a region rotate its lines. A line keeps only the cells
// written since it was last blanked, so blanking one costs nothing whatever the width.
//
// Long runs of printable ASCII between sequences are printed here rather than a character at a
// time through libvterm: libvterm prints a run's first character (so a pending wrap at the line's
// end, the character set and the decoder's state are its own; at a line's start, where no wrap
// can be pending, it is written here too), the cells up to just before the last column are
// written here with the pen libvterm reported, a cursor-forward sequence moves libvterm's cursor
// past them (in one write with the output after them), and libvterm prints the next character
// itself. Runs joined by
// colour changes are one stretch: libvterm takes each colour change as it comes (a colour does
// not use the cursor, which waits behind) and the pen it reports writes the text after it, or,
// where the same change on the same pen was seen before, the pen it gave then writes it and the
// change is handed to libvterm with the cursor move after the stretch. What
// it prints is then the same as if it had printed every character (the tracker says when it
// would not be).
struct KivoTerminalView::Emulator {
  // A cell's colours and attributes, as libvterm's cell holds them (four bytes each).
  struct Look {
    std::uint32_t attrs = 0, fg = 0, bg = 0;
    bool operator==(const Look&) const = default;
  };
  // A cell with every byte zero. `{}` sets its members alone, which may leave the spare bits of
  // the attributes and a colour's bytes past its type unset, and a look holds all of them.
  static VTermScreenCell zeroCell() {
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    return cell;
  }
  static Look lookOf(const VTermScreenCell& cell) {
    static_assert(sizeof cell.attrs == 4 && sizeof cell.fg == 4 && sizeof cell.bg == 4);
    Look look;
    std::memcpy(&look.attrs, &cell.attrs, 4);
    std::memcpy(&look.fg, &cell.fg, 4);
    std::memcpy(&look.bg, &cell.bg, 4);
    return look;
  }

  // A line's cell words: grown by a glyph or a run at a time without the vector's zeroing call,
  // and keeping its room when the line is blanked. It grows to the next sixteen words and no
  // further: a line is no wider than the grid, and the history's lines keep their room.
  class Words {
   public:
    Words() = default;
    Words(const Words& other) { *this = other; }
    Words(Words&& other) noexcept { swap(other); }
    Words& operator=(const Words& other) {
      if (this != &other) {
        size_ = 0;
        std::copy_n(other.data(), other.size_, grow(other.size_));
      }
      return *this;
    }
    Words& operator=(Words&& other) noexcept {
      Words moved(std::move(other));
      swap(moved);
      return *this;
    }
    void swap(Words& other) noexcept {
      std::swap(buffer_, other.buffer_);
      std::swap(size_, other.size_);
      std::swap(capacity_, other.capacity_);
    }
    std::size_t size() const noexcept { return size_; }
    std::uint32_t* data() noexcept { return buffer_.get(); }
    const std::uint32_t* data() const noexcept { return buffer_.get(); }
    const std::uint32_t* begin() const noexcept { return buffer_.get(); }
    const std::uint32_t* end() const noexcept { return buffer_.get() + size_; }
    std::uint32_t& operator[](std::size_t index) noexcept { return buffer_[index]; }
    std::uint32_t operator[](std::size_t index) const noexcept { return buffer_[index]; }
    void clear() noexcept { size_ = 0; }
    void truncate(std::size_t size) noexcept { size_ = std::min(size_, size); }
    // `count` more words, for the caller to set.
    std::uint32_t* grow(std::size_t count) {
      if (size_ + count > capacity_) {
        const std::size_t capacity = (size_ + count + 15) / 16 * 16;
        auto buffer = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
        std::copy_n(buffer_.get(), size_, buffer.get());
        buffer_ = std::move(buffer);
        capacity_ = capacity;
      }
      size_ += count;
      return buffer_.get() + size_ - count;
    }

   private:
    std::unique_ptr<std::uint32_t[]> buffer_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  // One line, of the screen or of the history: `cells` as written, then blank cells (`fill`) to
  // the grid's width. A flood of output writes every cell and scrolls every line into the
  // history, so a cell is a word: its first character and its width. Its colours and attributes
  // are kept once for each stretch of cells that share them, and the characters that combine
  // with a first one aside, with their column. A line scrolled off the top is handed to the
  // history as it is.
  struct Line {
    static constexpr std::uint32_t covered = 0xffffffffu;  // the second cell of a wide character
    static constexpr std::uint32_t characterMask = 0x1fffff;
    static constexpr int widthShift = 21;
    static constexpr std::uint32_t combines = 1u << 29;
    struct Stretch {
      int end = 0;
      Look look;
    };
    struct Combined {
      int column = 0;
      std::array<std::uint32_t, VTERM_MAX_CHARS_PER_CELL - 1> rest{};
    };
    Words cells;
    std::vector<Stretch> stretches;  // in order, the last ending with `cells`
    std::vector<Combined> combining;
    std::uint32_t fillWord = 0;
    Look fillLook;

    // A first character (a Unicode scalar, or 0 for none) and its width as a cell's word.
    static std::uint32_t word(std::uint32_t character, int width) {
      return character | static_cast<std::uint32_t>(static_cast<unsigned char>(width)) << widthShift;
    }
    static std::uint32_t wordOf(const VTermScreenCell& cell) {
      if (cell.chars[0] == covered && cell.width == 0) return covered;
      return word(cell.chars[0] & characterMask, cell.width) | (cell.chars[0] != 0 && cell.chars[1] != 0 ? combines : 0);
    }
    int size() const { return static_cast<int>(cells.size()); }
    void swap(Line& other) noexcept {
      cells.swap(other.cells);
      stretches.swap(other.stretches);
      combining.swap(other.combining);
      std::swap(fillWord, other.fillWord);
      std::swap(fillLook, other.fillLook);
    }

    VTermScreenCell at(int column) const {
      VTermScreenCell cell{};
      std::uint32_t packed = fillWord;
      const Look* look = &fillLook;
      if (column >= 0 && column < size()) {
        packed = cells[static_cast<std::size_t>(column)];
        look = &std::upper_bound(stretches.begin(), stretches.end(), column,
                                 [](int at, const Stretch& stretch) { return at < stretch.end; })
                    ->look;
      }
      std::memcpy(&cell.attrs, &look->attrs, 4);
      std::memcpy(&cell.fg, &look->fg, 4);
      std::memcpy(&cell.bg, &look->bg, 4);
      if (packed == covered) {
        cell.chars[0] = covered;
        return cell;
      }
      cell.chars[0] = packed & characterMask;
      cell.width = static_cast<char>(static_cast<unsigned char>(packed >> widthShift));
      if (packed & combines) {
        const auto rest = std::find_if(combining.begin(), combining.end(), [&](const Combined& entry) { return entry.column == column; });
        std::copy(rest->rest.begin(), rest->rest.end(), cell.chars + 1);
      }
      return cell;
    }
    // `count` more cells of one look after the written ones (their words for the caller to set).
    std::uint32_t* append(int count, const Look& look) {
      std::uint32_t* added = cells.grow(static_cast<std::size_t>(count));
      if (!stretches.empty() && stretches.back().look == look)
        stretches.back().end = size();
      else
        stretches.push_back({size(), look});
      return added;
    }
    // Written cells up to `end` at least: the blank ones up to it are written as they show.
    std::uint32_t* writable(int end) {
      if (size() < end) {
        const int from = size();
        std::fill_n(append(end - from, fillLook) + 0, end - from, fillWord);
      }
      return cells.data();
    }
    // Gives the written cells from `from` to `to` one look.
    void paint(int from, int to, const Look& look) {
      if (from >= to) return;
      auto first = std::upper_bound(stretches.begin(), stretches.end(), from,
                                    [](int at, const Stretch& stretch) { return at < stretch.end; });
      if (first->look == look && first->end >= to) return;
      auto last = first;
      while (last->end < to) ++last;
      const int start = first == stretches.begin() ? 0 : (first - 1)->end;
      // The stretches from `first` to `last` become: what is left of `first` before `from`, the
      // new stretch, what is left of `last` after `to`; a neighbour of the same look joins.
      Stretch pieces[3];
      int count = 0;
      if (start < from && first->look != look) pieces[count++] = {from, first->look};
      const bool endsInLast = last->end > to && last->look != look;
      pieces[count++] = {endsInLast ? to : last->end, look};
      if (endsInLast) pieces[count++] = *last;
      auto begin = first;
      if (start >= from && begin != stretches.begin() && (begin - 1)->look == look) --begin;
      auto end = last + 1;
      if (!endsInLast && end != stretches.end() && end->look == look) pieces[count - 1].end = (end++)->end;
      const auto at = stretches.erase(begin, end);
      stretches.insert(at, pieces, pieces + count);
    }
    // Forgets the characters combined in the cells from `from` to `to`.
    void dropCombining(int from, int to) {
      if (combining.empty()) return;
      std::erase_if(combining, [&](const Combined& entry) { return entry.column >= from && entry.column < to; });
    }
    // Writes one whole cell.
    void put(int column, const VTermScreenCell& cell) {
      writable(column + 1);
      dropCombining(column, column + 1);
      const std::uint32_t packed = wordOf(cell);
      cells[static_cast<std::size_t>(column)] = packed;
      if (packed != covered && (packed & combines)) {
        combining.push_back({column, {}});
        std::copy(cell.chars + 1, cell.chars + VTERM_MAX_CHARS_PER_CELL, combining.back().rest.begin());
      }
      paint(column, column + 1, lookOf(cell));
    }
    // Keeps the cells before `end` alone written.
    void truncate(int end) {
      if (size() <= end) return;
      cells.truncate(static_cast<std::size_t>(end));
      while (!stretches.empty() && (stretches.size() < 2 ? 0 : stretches[stretches.size() - 2].end) >= end) stretches.pop_back();
      if (!stretches.empty()) stretches.back().end = end;
      dropCombining(end, std::numeric_limits<int>::max());
    }
    void clear(const VTermScreenCell& blank) {
      cells.clear();
      stretches.clear();
      combining.clear();
      fillWord = wordOf(blank);
      fillLook = lookOf(blank);
    }
    // Blanks the cells from `from` to `to` of a line `columns` wide.
    void erase(int from, int to, int columns, const VTermScreenCell& blank) {
      if (from >= to) return;
      if (to >= columns) {
        writable(from);
        truncate(from);
        fillWord = wordOf(blank);
        fillLook = lookOf(blank);
        return;
      }
      std::fill(writable(to) + from, cells.data() + to, wordOf(blank));
      dropCombining(from, to);
      paint(from, to, lookOf(blank));
    }
    // Keeps the line's look at a new width: cells past it go; new ones are `blank`.
    void fit(int oldColumns, int newColumns, const VTermScreenCell& blank) {
      truncate(newColumns);
      if (newColumns > oldColumns && (fillWord != wordOf(blank) || fillLook != lookOf(blank))) {
        writable(oldColumns);
        fillWord = wordOf(blank);
        fillLook = lookOf(blank);
      }
    }
    bool isBlank() const {
      return std::all_of(cells.begin(), cells.end(), [](std::uint32_t cell) { return (cell & characterMask) == 0; });
    }
  };

  std::mutex lock;
  // Everyone but the output thread takes the lock through `Hold`; the output thread steps aside
  // between its slices while someone waits (a plain mutex would let it take the lock back at once,
  // again and again, and a frame would wait for a whole flood).
  std::atomic<int> waiting{0};
  struct Hold {
    explicit Hold(Emulator& emulator) : emulator(emulator) {
      emulator.waiting.fetch_add(1);
      emulator.lock.lock();
      emulator.waiting.fetch_sub(1);
    }
    ~Hold() { emulator.lock.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Emulator& emulator;
  };
  VTerm* terminal = nullptr;
  VTermState* state = nullptr;
  std::vector<std::string> titles;
  std::string replies;
  // Lines scrolled off the top, oldest first.
  std::deque<Line> scrollback;
  bool cursorVisible = true;
  int rows = 0;
  int columns = 0;
  std::deque<Line> primary;
  std::deque<Line> alternate;
  bool altscreen = false;
  VTermScreenCell pen = zeroCell();
  TerminalSequenceTracker sequences;
  bool printsRunsDirectly = true;
  // The cells the character libvterm printed last takes (what a repeat of it prints).
  int lastGlyphWidth = 0;

  std::deque<Line>& lines() { return altscreen ? alternate : primary; }
  const std::deque<Line>& lines() const { return altscreen ? alternate : primary; }

  // An erased cell: nothing in it, on the pen's colours (erasing takes the current background).
  VTermScreenCell blank() const {
    VTermScreenCell cell = zeroCell();
    cell.width = 1;
    cell.fg = pen.fg;
    cell.bg = pen.bg;
    return cell;
  }
  Line blankLine() const {
    Line line;
    line.clear(blank());
    return line;
  }

  // Hands `line` to the history as its newest line and leaves a blank line in its place, which
  // takes the buffers of the history's oldest line once the history is full.
  void pushHistory(Line& line) {
    if (scrollback.size() >= static_cast<std::size_t>(KivoTerminalView::scrollbackLimit)) {
      // The oldest line's entry takes this one's content and goes to the back; its buffers stay.
      scrollback.front().swap(line);
      scrollback.push_back(std::move(scrollback.front()));
      scrollback.pop_front();
      // The next line to scroll off takes the buffers of the oldest one now, which no cache holds
      // any more: they are fetched while this line is printed.
      if (scrollback.size() > 1) {
        const Line& next = scrollback.front();
        const auto* cells = reinterpret_cast<const char*>(next.cells.data());
        for (std::size_t offset = 0; offset < next.cells.size() * sizeof(std::uint32_t); offset += 64)
          __builtin_prefetch(cells + offset, 1);
        __builtin_prefetch(next.stretches.data(), 1);
        __builtin_prefetch(&scrollback[1], 1);
      }
    } else {
      scrollback.push_back(std::move(line));
    }
    line.clear(blank());
  }

  Line* lineAt(int row) {
    auto& all = lines();
    if (row < 0 || row >= static_cast<int>(all.size())) return nullptr;
    return &all[static_cast<std::size_t>(row)];
  }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<Emulator*>(user);
    self->lastGlyphWidth = info->width;
    Line* line = self->lineAt(pos.row);
    if (!line || pos.col < 0 || pos.col >= self->columns) return 1;
    const int width = std::max(1, info->width);
    const int end = std::min(self->columns, pos.col + width);
    // libvterm's UTF-8 decoder can hand over a value past U+10FFFF (a lead byte of a long form
    // whose sequence a control and ill-formed bytes interrupt), made of whatever it last held: a
    // cell shows U+FFFD for anything that is no Unicode scalar, so its text stays UTF-8.
    const auto scalar = [](std::uint32_t character) {
      return character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF) ? character : 0xFFFDu;
    };
    const bool combined = info->chars[0] != 0 && info->chars[1] != 0;
    const Look look = lookOf(self->pen);
    if (pos.col >= line->size()) {
      line->writable(pos.col);
      line->append(end - pos.col, look);
    } else {
      line->writable(end);
      line->dropCombining(pos.col, end);
      line->paint(pos.col, end, look);
    }
    std::uint32_t* cells = line->cells.data();
    cells[pos.col] = Line::word(scalar(info->chars[0]), info->width) | (combined ? Line::combines : 0);
    if (combined) {
      line->combining.push_back({pos.col, {}});
      auto& rest = line->combining.back().rest;
      for (std::size_t index = 1; index < VTERM_MAX_CHARS_PER_CELL && info->chars[index] != 0; ++index)
        rest[index - 1] = scalar(info->chars[index]);
    }
    // The cells a wide character covers beyond its first show nothing of their own.
    for (int extra = 1; extra < info->width && pos.col + extra < self->columns; ++extra) cells[pos.col + extra] = Line::covered;
    return 1;
  }

  // Where printable ASCII can be written directly at the cursor as libvterm would print it: the
  // cursor's line and column and the cells before the last column. None unless its line is of
  // single width and libvterm's cursor has just advanced past a character it printed (so no wrap
  // is pending), or, `atLineStart`, libvterm took a carriage return or a line feed last (colour
  // changes aside) and its cursor stands in the first column: a wrap is pending there only where a
  // character was printed in the cursor's cell and reached the line's end, which takes a line two
  // cells wide at most (half a grid of six); the run's first character is then written here too.
  struct DirectTarget {
    Line* line = nullptr;
    int column = 0;
    int room = 0;
  };
  std::optional<DirectTarget> directTarget(bool atLineStart = false) {
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    const VTermLineInfo* info = vterm_state_get_lineinfo(state, cursor.row);
    Line* line = lineAt(cursor.row);
    if (!line || (info && info->doublewidth)) return std::nullopt;
    const bool placed = atLineStart ? cursor.col == 0 && columns >= 6 : cursor.col >= 1 && cursor.col < columns - 1;
    if (!placed) return std::nullopt;
    return DirectTarget{line, cursor.col, columns - 1 - cursor.col};
  }

  // The `count` cells of `line` from `column` on, painted with the pen, for text written directly.
  std::uint32_t* directCells(Line& line, int column, int count) {
    const Look look = lookOf(pen);
    if (column >= line.size()) {
      // Past the written cells (a line being printed): the line grows by the new cells.
      line.writable(column);
      return line.append(count, look);
    }
    std::uint32_t* cells = line.writable(column + count);
    line.dropCombining(column, column + count);
    line.paint(column, column + count, look);
    return cells + column;
  }

  // Writes `count` printable ASCII bytes into `line` from `column` on, with the pen.
  void writeDirectly(Line& line, int column, const char* bytes, int count) {
    // The output never lies in the cells: the loop may take sixteen bytes at a time.
    std::uint32_t* __restrict out = directCells(line, column, count);
    const unsigned char* __restrict in = reinterpret_cast<const unsigned char*>(bytes);
    for (int index = 0; index < count; ++index) out[index] = Line::word(in[index], 1);
  }

  // Writes `size` bytes of printable ASCII and wide ideographs, `cells` cells, into `line` from
  // `column` on, with the pen, as libvterm would print them.
  void writeTextDirectly(Line& line, int column, const char* bytes, std::size_t size, int cells) {
    std::uint32_t* out = directCells(line, column, cells);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t at = 0; at < size;) {
      if (in[at] >= 0x80) {
        const std::uint32_t character = (in[at] & 0x0fu) << 12 | (in[at + 1] & 0x3fu) << 6 | (in[at + 2] & 0x3fu);
        *out++ = Line::word(character, 2);
        *out++ = Line::covered;
        at += 3;
        continue;
      }
      const std::size_t end = printableEnd(bytes, at + 1, size);
      std::uint32_t* __restrict ascii = out;
      for (std::size_t index = at; index < end; ++index) *ascii++ = Line::word(in[index], 1);
      out += end - at;
      at = end;
    }
  }

  // What a colour change between two runs of a stretch makes of the pen, as libvterm worked it
  // out the last time it took the same sequence on the same pen: such a change is then held back
  // and handed to libvterm with the cursor move after the stretch, in one write (from the last
  // change that resets every attribute on, as the ones before it leave nothing of their own).
  // Forgotten whenever anything else could change what a colour change does: the default
  // colours, the palette, a reset, any escape sequence but a plain control sequence.
  struct ColourChanges {
    struct Entry {
      Look before;
      Look after;
      std::uint32_t generation = 0;  // none unless the table's
      std::uint8_t length = 0;
      std::uint64_t head = 0;  // the sequence's first eight bytes, as `headOf` gives them
      std::array<char, 23> sequence{};
    };
    // Two ways to each of 64 sets (by `slot`), so that the few changes a flood of lines repeats
    // seldom push each other out; a new one takes the way used less lately.
    std::array<Entry, 128> entries{};
    std::array<std::uint8_t, 64> lastUsed{};  // the way of each set found or written last
    std::uint32_t generation = 1;
    static constexpr std::size_t longest = std::tuple_size_v<decltype(Entry::sequence)>;

    // A sequence's first eight bytes as one word (zeros past its end): most colour changes are
    // that short, so a look-up hashes and compares words.
    static std::uint64_t headOf(const char* sequence, std::size_t length) {
      std::uint64_t head = 0;
      std::memcpy(&head, sequence, std::min<std::size_t>(length, sizeof head));
      return head;
    }
    static std::size_t slot(const Look& before, std::uint64_t head, std::size_t length) {
      const std::uint32_t look = before.attrs * 0x9e3779b1u ^ before.fg * 0x85ebca77u ^ before.bg * 0xc2b2ae3du;
      std::uint64_t hash = head * 0x9e3779b97f4a7c15ull ^ (look + length) * 0xc2b2ae3d27d4eb4full;
      hash ^= hash >> 29;
      return static_cast<std::size_t>((hash * 0xbf58476d1ce4e5b9ull) >> 58);  // of 64
    }
    bool holds(const Entry& entry, const Look& before, std::uint64_t head, const char* sequence,
               std::size_t length) const {
      return entry.generation == generation && entry.head == head && entry.length == length && entry.before == before &&
             (length <= sizeof head || std::memcmp(entry.sequence.data() + 8, sequence + 8, length - 8) == 0);
    }
    const Entry* find(const Look& before, const char* sequence, std::size_t length) {
      if (length > longest) return nullptr;
      const std::uint64_t head = headOf(sequence, length);
      const std::size_t set = slot(before, head, length);
      for (std::uint8_t way = 0; way < 2; ++way) {
        const Entry& entry = entries[set * 2 + way];
        if (!holds(entry, before, head, sequence, length)) continue;
        lastUsed[set] = way;
        return &entry;
      }
      return nullptr;
    }
    void remember(const Look& before, const char* sequence, std::size_t length, const Look& after) {
      if (length > longest) return;
      const std::uint64_t head = headOf(sequence, length);
      const std::size_t set = slot(before, head, length);
      std::uint8_t way = lastUsed[set] ^ 1u;
      for (std::uint8_t other = 0; other < 2; ++other) {
        const Entry& entry = entries[set * 2 + other];
        if (entry.generation != generation || holds(entry, before, head, sequence, length)) {
          way = other;
          break;
        }
      }
      lastUsed[set] = way;
      Entry& entry = entries[set * 2 + way];
      entry.before = before;
      entry.after = after;
      entry.generation = generation;
      entry.length = static_cast<std::uint8_t>(length);
      entry.head = head;
      std::memcpy(entry.sequence.data(), sequence, length);
    }
    void forget() { ++generation; }
  };
  ColourChanges colourChanges;
  // Colour changes libvterm has yet to take, the cursor move after them, and room for the output
  // after the move that goes with them in one write.
  std::array<char, 256> heldColours{};
  std::size_t heldSize = 0;
  // Where the cursor move that ends what is held starts, when it ends with one.
  std::optional<std::size_t> heldMove;

  void handHeldColours() {
    heldMove.reset();
    if (heldSize == 0) return;
    vterm_input_write(terminal, heldColours.data(), heldSize);
    heldSize = 0;
  }
  // Hands what is held, then `bytes`: in one write where they fit beside it.
  void handHeldColoursWith(const char* bytes, std::size_t length) {
    // The colours held before the cursor move only colour the character libvterm prints after it,
    // and its cell takes the pen kept here, not libvterm's: where a reset of every attribute
    // follows that character, libvterm's pen ends as it would, and the colours are left out.
    if (heldMove && *heldMove > 0 && length >= 4 && printable(bytes[0]) &&
        (std::memcmp(bytes + 1, "\x1b[m", 3) == 0 || (length >= 5 && std::memcmp(bytes + 1, "\x1b[0m", 4) == 0))) {
      std::memmove(heldColours.data(), heldColours.data() + *heldMove, heldSize - *heldMove);
      heldSize -= *heldMove;
    }
    if (heldSize != 0 && length <= heldColours.size() - heldSize) {
      std::memcpy(heldColours.data() + heldSize, bytes, length);
      heldSize += length;
      handHeldColours();
      return;
    }
    handHeldColours();
    if (length != 0) vterm_input_write(terminal, bytes, length);
  }
  void holdColours(const char* bytes, std::size_t length) {
    if (heldSize + length > heldColours.size()) handHeldColours();
    std::memcpy(heldColours.data() + heldSize, bytes, length);
    heldSize += length;
    heldMove.reset();
  }

  // A colour change between two runs of a stretch (`sequence` is a whole plain control sequence
  // ending in "m").
  void changeColours(const char* sequence, std::size_t length) {
    const Look before = lookOf(pen);
    if (const ColourChanges::Entry* known = colourChanges.find(before, sequence, length)) {
      std::memcpy(&pen.attrs, &known->after.attrs, 4);
      std::memcpy(&pen.fg, &known->after.fg, 4);
      std::memcpy(&pen.bg, &known->after.bg, 4);
      // "ESC [ m" and "ESC [ 0 m" reset every attribute: what was held before them is moot.
      if (length == 3 || (length == 4 && sequence[2] == '0')) heldSize = 0;
      holdColours(sequence, length);
      return;
    }
    handHeldColours();
    vterm_input_write(terminal, sequence, length);
    colourChanges.remember(before, sequence, length, lookOf(pen));
  }

  // Moves libvterm's cursor past `count` cells written directly, after the colour changes held:
  // held too, for the next write.
  void moveCursorForward(int count) {
    char move[16] = "\x1b[";
    const auto end = std::to_chars(move + 2, move + sizeof move - 1, count).ptr;
    *end = 'C';
    const auto length = static_cast<std::size_t>(end + 1 - move);
    holdColours(move, length);
    heldMove = heldSize - length;
  }

  // Hands output to libvterm, printing the middle of long runs of printable ASCII (or of ASCII
  // and wide ideographs) here. Either way the tracker follows the bytes, so that libvterm never
  // sees what it cannot take.
  void write(const char* bytes, std::size_t size) {
    // Shorter runs are not worth the cursor sequence.
    constexpr std::size_t shortestRun = 8;
    std::size_t handed = 0;  // bytes before this went to libvterm or were printed here
    std::size_t at = 0;
    const auto handOver = [&](std::size_t end) {
      handHeldColoursWith(bytes + handed, end > handed ? end - handed : 0);
      handed = end;
    };
    // libvterm took a carriage return or a line feed last, or colour changes after one.
    bool atLineStart = false;
    using Handing = TerminalSequenceTracker::Handing;
    // A byte outside a run of text that libvterm is not handed as it is (seldom).
    const auto handOtherwise = [&](Handing handing) {
      handOver(at);
      if (handing == Handing::afterHeldEscape) {
        const char escaped[2] = {'\x1b', bytes[at]};
        vterm_input_write(terminal, escaped, 2);
      } else if (handing == Handing::repeat && lastGlyphWidth > 0) {
        vterm_input_write(terminal, bytes + at, 1);
      } else if (handing == Handing::cancel || handing == Handing::repeat) {
        vterm_input_write(terminal, "\x18", 1);
      }
      handed = at + 1;
    };
    // A line feed was taken last: whole lines may follow.
    bool afterLineFeed = false;
    // One byte outside a run of text.
    const auto take = [&] {
      if (bytes[at] == '\x1b') colourChanges.forget();
      const bool lineEnd = (bytes[at] == '\r' || bytes[at] == '\n') && sequences.betweenSequences();
      const Handing handing = sequences.take(static_cast<unsigned char>(bytes[at]));
      if (handing != Handing::byte) [[unlikely]]
        handOtherwise(handing);
      atLineStart = lineEnd && handing == Handing::byte;
      afterLineFeed = atLineStart && bytes[at] == '\n';
      ++at;
    };
    // Where the line from `from` on ends, past the carriage return and line feed after it in this
    // write, when it holds nothing but printable ASCII, wide ideographs and colour changes, at
    // least one character, and fewer cells than the grid is wide; 0 for any other.
    const auto wholeLineEnd = [&](std::size_t from) -> std::size_t {
      int cells = 0;
      std::size_t next = from;
      while (next < size) {
        if (printable(bytes[next])) {
          const std::size_t end = printableEnd(bytes, next + 1, size);
          cells += static_cast<int>(end - next);
          next = end;
        } else if (wideIdeographAt(bytes, next, size)) {
          cells += 2;
          next += 3;
        } else if (const std::size_t colour = sequences.colourChangeLength(bytes + next, size - next)) {
          next += colour;
        } else {
          break;
        }
        if (cells >= columns) return 0;
      }
      if (cells == 0 || size - next < 2 || bytes[next] != '\r' || bytes[next + 1] != '\n') return 0;
      return next + 2;
    };
    // Lines from `at` on, at the start of the bottom line of a screen that scrolls whole, that
    // hold text and colour changes alone, fit the line and end with a carriage return and a line
    // feed: printed and scrolled here, libvterm's cursor staying at the bottom line's start, where
    // those bytes would leave it. Its decoders would end these texts as they are, holding
    // nothing, and its line records would scroll plain over plain. The last such line in this
    // write goes the usual way, so that libvterm prints a character of it, the one a repeat after
    // it prints. False, having printed nothing, where no two such lines come.
    const auto printWholeLines = [&]() -> bool {
      if (columns < 6 || !sequences.betweenSequences() || !sequences.printsPlainText() || !sequences.decodersIdle() ||
          !sequences.scrollsWholeGrid())
        return false;
      std::size_t lineEnd = wholeLineEnd(at);
      std::size_t nextEnd = lineEnd != 0 && lineEnd < size ? wholeLineEnd(lineEnd) : 0;
      if (nextEnd == 0) return false;
      handOver(at);
      sequences.endWrite();
      VTermPos cursor;
      vterm_state_get_cursorpos(state, &cursor);
      if (cursor.row != rows - 1 || cursor.col != 0 || !lineAt(cursor.row)) return false;
      for (int row = 0; row < rows; ++row) {
        const VTermLineInfo* info = vterm_state_get_lineinfo(state, row);
        if (info->doublewidth || info->doubleheight) return false;
      }
      while (true) {
        Line& line = *lineAt(rows - 1);
        const std::size_t textEnd = lineEnd - 2;
        int column = 0;
        while (at < textEnd) {
          if (bytes[at] == '\x1b') {
            // A colour change, as the line's scan found it: digits and semicolons up to an "m".
            // Taken between texts, it would leave the tracker as it stands.
            const auto* final = static_cast<const char*>(std::memchr(bytes + at + 2, 'm', textEnd - at - 2));
            const auto colour = static_cast<std::size_t>(final + 1 - (bytes + at));
            changeColours(bytes + at, colour);
            at += colour;
            continue;
          }
          std::size_t end = at;
          int cells = 0;
          bool wide = false;
          while (end < textEnd && bytes[end] != '\x1b') {
            if (printable(bytes[end])) {
              const std::size_t ascii = printableEnd(bytes, end + 1, textEnd);
              cells += static_cast<int>(ascii - end);
              end = ascii;
            } else {
              wide = true;
              cells += 2;
              end += 3;
            }
          }
          if (wide)
            writeTextDirectly(line, column, bytes + at, end - at, cells);
          else
            writeDirectly(line, column, bytes + at, cells);
          column += cells;
          at = end;
        }
        // The carriage return and the line feed, as libvterm would take them there.
        scrollrect(VTermRect{.start_row = 0, .end_row = rows, .start_col = 0, .end_col = columns}, 1, 0, this);
        at = lineEnd;
        handed = at;
        lineEnd = nextEnd;
        nextEnd = lineEnd < size ? wholeLineEnd(lineEnd) : 0;
        if (nextEnd == 0) break;
      }
      atLineStart = true;
      return true;
    };
    // A run of printable ASCII and wide ideographs from `at` on, ending with an ASCII character:
    // libvterm prints its first character and its last, and what lies between is written here
    // (up to the last column, and up to an ASCII character, so that what libvterm takes next goes
    // on as it would). False, having done nothing, where it is no such run or not worth it.
    const auto printTextRun = [&]() -> bool {
      if (!sequences.printsPlainText() || !sequences.plainSetDecodesUtf8()) return false;
      const TextRun run = textRunEnd(bytes, at, size);
      const std::size_t end = run.end;
      if (end - at == static_cast<std::size_t>(run.cells) || end - at < shortestRun) return false;
      const bool wideFirst = static_cast<unsigned char>(bytes[at]) >= 0x80;
      const std::size_t firstLength = wideFirst ? 3 : 1;
      // The tracker as it stands once libvterm took the first character.
      TerminalSequenceTracker after = sequences;
      if (wideFirst)
        after.takeHighText(bytes + at, firstLength);
      else
        after.takeAsciiText();
      if (!after.mayCutAroundRun(bytes + end, size - end)) return false;
      // libvterm prints the first character. Where it goes on with G0's decoder, text that
      // follows in a write of its own must start with an ASCII character to go on as it would
      // (one that starts with a high byte goes to another decoder): the ideographs right after it
      // are printed by libvterm too. The high bytes' decoder takes an ideograph in a write of its
      // own as it would here.
      std::size_t first = firstLength;
      int firstCells = wideFirst ? 2 : 1;
      if (!after.inHighText()) {
        while (wideIdeographAt(bytes, at + first, size)) {
          first += 3;
          firstCells += 2;
        }
      }
      if (at + first + 1 >= end) return false;
      atLineStart = false;
      handOver(at + first);
      after.takeHighText(bytes + at + firstLength, first - firstLength);
      sequences = after;
      sequences.endWrite();
      at += first;
      handed = at;
      const std::optional<DirectTarget> target = directTarget();
      // After an ideograph, a cursor two cells before the last column may still stand on it, its
      // wrap pending; the rest then goes the usual way.
      if (!target || (firstCells > 1 && target->room < 2)) return true;
      // All of it but the last character, where that fits; otherwise up to the last column.
      std::size_t fitEnd = end - 1;
      int fitCells = run.cells - firstCells - 1;
      if (fitCells > target->room) {
        fitEnd = at;
        fitCells = 0;
        int cells = 0;
        for (std::size_t next = at; next + 1 < end;) {
          const int width = printable(bytes[next]) ? 1 : 2;
          if (cells + width > target->room) break;
          cells += width;
          next += width == 1 ? 1 : 3;
          if (printable(bytes[next])) {
            fitEnd = next;
            fitCells = cells;
          }
        }
      }
      if (fitCells > 0) {
        writeTextDirectly(*target->line, target->column, bytes + at, fitEnd - at, fitCells);
        moveCursorForward(fitCells);
        sequences.endWrite();
      }
      at = fitEnd;
      handed = at;
      return true;
    };
    while (at < size) {
      if (afterLineFeed) {
        afterLineFeed = false;
        if (printsRunsDirectly && printWholeLines()) continue;
      }
      if (!sequences.betweenSequences() || !printable(bytes[at])) {
        // Colours and cursor moves are read whole (the character-by-character path keeps
        // reading every byte, as the reference the direct path is held to).
        if (printsRunsDirectly && bytes[at] == '\x1b') {
          if (const std::size_t length = sequences.takeOrdinaryControlSequence(bytes + at, size - at)) {
            // A colour change leaves the cursor where it is.
            atLineStart = atLineStart && bytes[at + length - 1] == 'm';
            at += length;
            continue;
          }
        }
        if (printsRunsDirectly && static_cast<unsigned char>(bytes[at]) >= 0x80 && sequences.betweenSequences()) {
          if (wideIdeographAt(bytes, at, size) && printTextRun()) continue;
          // Other text past ASCII goes to libvterm as it is; the tracker follows its decoders.
          const std::size_t end = highEnd(bytes, at + 1, size);
          sequences.takeHighText(bytes + at, end - at);
          atLineStart = false;
          at = end;
          continue;
        }
        take();
        continue;
      }
      const std::size_t end = printableEnd(bytes, at + 1, size);
      if (printsRunsDirectly && wideIdeographAt(bytes, end, size) && printTextRun()) continue;
      // A short run is worth it where a colour change and more text follow.
      const auto joinsMore = [&](std::size_t runEnd) {
        const std::size_t colour = sequences.colourChangeLength(bytes + runEnd, size - runEnd);
        return colour != 0 && runEnd + colour < size && printable(bytes[runEnd + colour]);
      };
      const bool afterLineEnd = atLineStart;
      atLineStart = false;
      if (!printsRunsDirectly || (end - at < shortestRun && !joinsMore(end)) || !sequences.printsPlainText() ||
          !sequences.mayCutAroundRun(bytes + end, size - end)) {
        sequences.takeAsciiText(end - at);
        at = end;
        continue;
      }
      std::optional<DirectTarget> target;
      if (afterLineEnd) {
        // At a line's start the whole run but its last character may be written here.
        handOver(at);
        sequences.endWrite();
        target = directTarget(true);
      }
      if (!target) {
        // libvterm prints the run's first character, with everything before it.
        handOver(at + 1);
        sequences.takeAsciiText();
        sequences.endWrite();
        ++at;
        handed = at;
        target = directTarget();
        if (!target) continue;
      }
      // The rest of the run is written here; where a colour change and more text follow in this
      // write, the run is written whole, libvterm takes the colour change or it is held for it
      // (its cursor waits behind, which a colour does not use) and the text after it goes on the
      // same way. The
      // stretch's last character is left to libvterm, after a cursor-forward sequence carried
      // its cursor past the cells written here; so is what did not fit before the last column
      // (it continues the run when the line was full).
      int written = 0;
      for (std::size_t runEnd = end;;) {
        const bool joins = joinsMore(runEnd);
        const int length = static_cast<int>(runEnd - at);
        const int room = target->room - written;
        const int count = joins && length <= room ? length : std::min(length - 1, room);
        if (count > 0) writeDirectly(*target->line, target->column + written, bytes + at, count);
        written += std::max(0, count);
        at += static_cast<std::size_t>(std::max(0, count));
        if (count != length) break;
        const std::size_t colour = sequences.takeOrdinaryControlSequence(bytes + at, size - at);
        changeColours(bytes + at, colour);
        sequences.endWrite();
        at += colour;
        handed = at;
        runEnd = printableEnd(bytes, at + 1, size);
        sequences.takeAsciiText();
      }
      // The cursor move goes to libvterm with what follows the stretch, before its last character.
      if (written > 0) {
        moveCursorForward(written);
        sequences.endWrite();
      }
      handed = at;
    }
    handOver(size);
    sequences.endWrite();
  }

  // libvterm keeps a scroll region's top line at a shorter grid, and where the grid no longer
  // reaches it, its next scroll writes its line records past their end: such a region becomes the
  // whole screen, and the cursor, which setting a region sends home, goes back where it was.
  void fitScrollRegion() {
    sequences.setRows(rows);
    if (sequences.scrollRegionFits()) return;
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    char reset[32] = "\x1b[r\x1b[";
    char* const last = reset + sizeof reset - 1;  // room for the closing 'H'
    const auto row = std::to_chars(reset + 5, last - 1, cursor.row + 1);
    if (row.ec != std::errc{}) return;
    *row.ptr = ';';
    const auto column = std::to_chars(row.ptr + 1, last, cursor.col + 1);
    if (column.ec != std::errc{}) return;
    *column.ptr = 'H';
    write(reset, static_cast<std::size_t>(column.ptr + 1 - reset));
  }

  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    auto* self = static_cast<Emulator*>(user);
    // Whole lines only; anything else goes through libvterm's moves and erases.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != self->columns) return 0;
    auto& all = self->lines();
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(static_cast<int>(all.size()), rect.end_row);
    const int height = bottom - top;
    if (height <= 0 || downward == 0) return 1;
    const bool keepsHistory = !self->altscreen && top == 0;
    const int count = std::min(std::abs(downward), height);
    auto first = all.begin() + top;
    auto last = all.begin() + bottom;
    if (downward > 0 && top == 0 && bottom == static_cast<int>(all.size())) {
      // The whole screen: the top lines leave, blank ones come in at the bottom.
      for (int index = 0; index < count; ++index) {
        if (keepsHistory)
          self->pushHistory(all.front());
        else
          all.front().clear(self->blank());
        all.push_back(std::move(all.front()));
        all.pop_front();
      }
    } else if (downward > 0) {
      for (int index = 0; index < count; ++index) {
        Line& leaving = *(first + index);
        if (keepsHistory)
          self->pushHistory(leaving);
        else
          leaving.clear(self->blank());
      }
      std::rotate(first, first + count, last);
    } else {
      for (int index = 0; index < count; ++index) (last - 1 - index)->clear(self->blank());
      std::rotate(first, last - count, last);
    }
    return 1;
  }

  static int moverect(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<Emulator*>(user);
    const int height = src.end_row - src.start_row;
    const int width = src.end_col - src.start_col;
    std::vector<VTermScreenCell> copy;
    copy.reserve(static_cast<std::size_t>(std::max(0, height * width)));
    for (int row = 0; row < height; ++row) {
      const Line* line = self->lineAt(src.start_row + row);
      for (int column = 0; column < width; ++column)
        copy.push_back(line ? line->at(src.start_col + column) : self->blank());
    }
    for (int row = 0; row < height; ++row) {
      Line* line = self->lineAt(dest.start_row + row);
      const int from = std::max(0, dest.start_col);
      const int to = std::min(self->columns, dest.start_col + width);
      if (!line || from >= to) continue;
      for (int column = from; column < to; ++column)
        line->put(column, copy[static_cast<std::size_t>(row * width + column - dest.start_col)]);
    }
    return 1;
  }

  static int erase(VTermRect rect, int, void* user) {
    auto* self = static_cast<Emulator*>(user);
    const int from = std::max(0, rect.start_col);
    const int to = std::min(self->columns, rect.end_col);
    for (int row = rect.start_row; row < rect.end_row; ++row)
      if (Line* line = self->lineAt(row)) line->erase(from, to, self->columns, self->blank());
    return 1;
  }

  static int setpenattr(VTermAttr attribute, VTermValue* value, void* user) {
    auto& pen = static_cast<Emulator*>(user)->pen;
    switch (attribute) {
      case VTERM_ATTR_BOLD: pen.attrs.bold = value->boolean ? 1 : 0; break;
      case VTERM_ATTR_UNDERLINE: pen.attrs.underline = static_cast<unsigned>(value->number) & 3u; break;
      case VTERM_ATTR_ITALIC: pen.attrs.italic = value->boolean ? 1 : 0; break;
      case VTERM_ATTR_BLINK: pen.attrs.blink = value->boolean ? 1 : 0; break;
      case VTERM_ATTR_REVERSE: pen.attrs.reverse = value->boolean ? 1 : 0; break;
      case VTERM_ATTR_STRIKE: pen.attrs.strike = value->boolean ? 1 : 0; break;
      case VTERM_ATTR_FOREGROUND: pen.fg = value->color; break;
      case VTERM_ATTR_BACKGROUND: pen.bg = value->color; break;
      default: break;
    }
    return 1;
  }

  static int settermprop(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (property == VTERM_PROP_TITLE && value->string != nullptr) self->titles.emplace_back(value->string);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
    if (property == VTERM_PROP_ALTSCREEN) {
      const bool on = value->boolean != 0;
      if (on && !self->altscreen) self->alternate.assign(static_cast<std::size_t>(self->rows), self->blankLine());
      self->altscreen = on;
    }
    return 1;
  }

  // A new grid: fewer rows give first the blank lines below the cursor, then the top lines to the
  // history down to the cursor's line, then the lines below it; more rows take lines back from
  // the history, then add blank ones. libvterm moves its cursor by what left above it and keeps
  // it nowhere but on the grid.
  static int resize(int rows, int columns, VTermPos* delta, void* user) {
    auto* self = static_cast<Emulator*>(user);
    const int oldColumns = self->columns;
    const VTermScreenCell blank = self->blank();
    for (auto& line : self->primary) line.fit(oldColumns, columns, blank);
    for (auto& line : self->scrollback) line.fit(oldColumns, columns, blank);
    self->columns = columns;
    VTermPos cursor;
    vterm_state_get_cursorpos(self->state, &cursor);
    auto& primary = self->primary;
    while (static_cast<int>(primary.size()) > rows) {
      const bool blankBelowCursor = static_cast<int>(primary.size()) - 1 > cursor.row && primary.back().isBlank();
      if (blankBelowCursor || (cursor.row <= 0 && !self->altscreen)) {
        primary.pop_back();
        continue;
      }
      if (!self->altscreen) self->scrollback.push_back(std::move(primary.front()));
      primary.pop_front();
      if (delta && !self->altscreen) --delta->row;
      --cursor.row;
    }
    while (self->scrollback.size() > static_cast<std::size_t>(KivoTerminalView::scrollbackLimit)) self->scrollback.pop_front();
    while (static_cast<int>(primary.size()) < rows && !self->scrollback.empty() && !self->altscreen) {
      primary.push_front(std::move(self->scrollback.back()));
      self->scrollback.pop_back();
      if (delta) ++delta->row;
    }
    while (static_cast<int>(primary.size()) < rows) primary.push_back(self->blankLine());
    if (self->altscreen) {
      self->alternate.resize(static_cast<std::size_t>(rows), self->blankLine());
      for (auto& line : self->alternate) line.fit(oldColumns, columns, blank);
    }
    self->rows = rows;
    return 1;
  }

  Emulator(int rowCount, int columnCount) : rows(rowCount), columns(columnCount) {
    terminal = vterm_new(rows, columns);
    vterm_set_utf8(terminal, 1);
    state = vterm_obtain_state(terminal);
    primary.assign(static_cast<std::size_t>(rows), blankLine());
    sequences.setRows(rows);
    static const VTermStateCallbacks callbacks = [] {
      VTermStateCallbacks value{};
      value.putglyph = &Emulator::putglyph;
      value.scrollrect = &Emulator::scrollrect;
      value.moverect = &Emulator::moverect;
      value.erase = &Emulator::erase;
      value.setpenattr = &Emulator::setpenattr;
      value.settermprop = &Emulator::settermprop;
      value.resize = &Emulator::resize;
      return value;
    }();
    vterm_state_set_callbacks(state, &callbacks, this);
    vterm_output_set_callback(
        terminal, [](const char* bytes, size_t length, void* user) { static_cast<Emulator*>(user)->replies.append(bytes, length); },
        this);
    vterm_state_reset(state, 1);
  }
  ~Emulator() { vterm_free(terminal); }
};

namespace {

VTermColor vtermColor(const PlatformColor& color) {
  auto component = [](double c) { return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
  VTermColor result;
  vterm_color_rgb(&result, component(color.red), component(color.green), component(color.blue));
  return result;
}

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The shell and the two threads that carry its output: one reads the terminal as fast as it gives
// (so the terminal never waits for the emulator between two reads), the other feeds what was read
// to the view in batches. The reading thread owns the pseudo-terminal's channel: it closes it when
// it ends, which `terminate` asks of it through `wake`. The shell's end is reported by the feeding
// thread, after the last of its output.
struct LocalProcess::State {
  pid_t pid = 0;
  process::ProcessDescriptor descriptor;
  std::mutex lock;  // the channel's descriptor, which writers use while the thread may close it
  int master = -1;
  int wake = -1;
  std::atomic<bool> stopped{false};
  std::atomic<bool> exited{false};
  std::weak_ptr<KivoTerminalView> view;

  // Output read and not yet fed. The reading thread waits while this much is waiting, so a flood
  // is held back by the terminal instead of piling up here.
  static constexpr std::size_t inboxLimit = 1u << 20;
  std::mutex inboxLock;
  std::condition_variable inboxChanged;
  std::string inbox;
  bool feederWaiting = false;
  bool cancelled = false;      // `stop`: both threads end, what is waiting is dropped
  bool readingEnded = false;   // the reading thread is done; the feeder ends once the inbox is empty
  std::optional<std::optional<std::int32_t>> shellEnd;  // the shell's exit, to report after its output

  ~State() {
    closeDescriptor(master);
    closeDescriptor(wake);
    // Nobody waited for the shell: reap it once it ends, so it never lingers as a zombie.
    if (descriptor.valid()) TerminalProcessTree::startReaper(std::move(descriptor));
  }

  // Asks both threads to end.
  void stop() {
    stopped.store(true);
    {
      std::lock_guard guard(inboxLock);
      cancelled = true;
    }
    inboxChanged.notify_all();
    const std::uint64_t one = 1;
    if (wake >= 0) (void)::write(wake, &one, sizeof one);
  }

  // Reads the terminal while it gives (a read takes what its line discipline holds, 4 KiB at
  // most), up to a buffer's worth, and puts the bytes in the inbox at once; what was read, or the
  // result of the read that gave nothing.
  ssize_t forwardOutput() {
    char buffer[65536];
    std::size_t filled = 0;
    ssize_t length = 0;
    while (filled < sizeof buffer) {
      length = ::read(master, buffer + filled, sizeof buffer - filled);
      if (length <= 0) break;
      filled += static_cast<std::size_t>(length);
    }
    if (filled == 0) return length;
    std::unique_lock guard(inboxLock);
    inboxChanged.wait(guard, [this] { return inbox.size() < inboxLimit || cancelled; });
    inbox.append(buffer, filled);
    if (feederWaiting) inboxChanged.notify_all();
    return static_cast<ssize_t>(filled);
  }

  // Reads the terminal until a read gives nothing more.
  void drain() {
    while (forwardOutput() > 0) {
    }
  }

  void endReading(std::optional<std::optional<std::int32_t>> end) {
    {
      std::lock_guard guard(inboxLock);
      readingEnded = true;
      shellEnd = end;
    }
    inboxChanged.notify_all();
  }

  static void run(std::shared_ptr<State> self) {
    bool masterOpen = true;
    std::optional<std::optional<std::int32_t>> end;
    // The channel does not block (writers wait on it themselves): reads go on while the terminal
    // gives, and only a read that would wait polls (for the wake-up, the shell's end and more
    // output), so a flood costs one read a chunk, as a plain reading loop does.
    (void)::fcntl(self->master, F_SETFL, ::fcntl(self->master, F_GETFL) | O_NONBLOCK);
    while (!self->stopped.load()) {
      if (masterOpen) {
        const ssize_t length = self->forwardOutput();
        if (length > 0) continue;
        if (length < 0 && errno == EINTR) continue;
        // Every writer closed the terminal (the shell's end follows), or nothing is waiting.
        if (length == 0 || errno != EAGAIN) masterOpen = false;
      }
      pollfd descriptors[3] = {{self->wake, POLLIN, 0},
                               {self->descriptor.fd(), POLLIN, 0},
                               {masterOpen ? self->master : -1, POLLIN, 0}};
      const int ready = ::poll(descriptors, 3, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (descriptors[0].revents != 0 || self->stopped.load()) break;
      if (descriptors[1].revents != 0) {
        if (masterOpen) self->drain();
        end = self->descriptor.exitCodeWithoutReaping();
        break;
      }
    }
    self->endReading(end);
    self->stopped.store(true);
    std::lock_guard guard(self->lock);
    closeDescriptor(self->master);
  }

  static void feed(std::shared_ptr<State> self) {
    std::string batch;
    std::optional<std::optional<std::int32_t>> end;
    while (true) {
      {
        std::unique_lock guard(self->inboxLock);
        self->feederWaiting = true;
        self->inboxChanged.wait(guard, [&] { return !self->inbox.empty() || self->readingEnded || self->cancelled; });
        self->feederWaiting = false;
        if (self->cancelled) return;
        if (self->inbox.empty()) {
          end = self->shellEnd;
          break;
        }
        batch.swap(self->inbox);
      }
      self->inboxChanged.notify_all();  // the reading thread may be waiting for room
      if (auto target = self->view.lock()) target->receiveOutput(batch);
      batch.clear();
    }
    if (!end) return;
    self->exited.store(true);
    if (auto target = self->view.lock()) target->processDidTerminate(*end);
  }
};

LocalProcess::~LocalProcess() {
  // The channel's thread keeps its state until it ends; ask it to end.
  state_->stop();
}

pid_t LocalProcess::shellPid() const noexcept { return state_->pid; }

bool LocalProcess::isRunning() const noexcept { return state_->pid > 0 && !state_->exited.load(); }

void LocalProcess::terminate() {
  state_->stop();
  if (state_->pid != 0) (void)state_->descriptor.sendSignal(SIGTERM);
}

void LocalProcess::send(std::string_view bytes) {
  std::lock_guard guard(state_->lock);
  if (state_->master < 0 || state_->stopped.load()) return;
  (void)platform::foundation::writeAll(state_->master, bytes);
}

void LocalProcess::resize(int columns, int rows) {
  std::lock_guard guard(state_->lock);
  if (state_->master < 0) return;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  (void)::ioctl(state_->master, TIOCSWINSZ, &size);
}

std::shared_ptr<KivoTerminalView> KivoTerminalView::make(Size frame) {
  return std::shared_ptr<KivoTerminalView>(new KivoTerminalView(frame));
}

KivoTerminalView::KivoTerminalView(Size frame) : bounds_(frame) {
  emulator_ = std::make_unique<Emulator>(rows(), columns());
}

KivoTerminalView::~KivoTerminalView() = default;

void KivoTerminalView::setProcessDelegate(std::weak_ptr<LocalProcessDelegate> delegate) {
  std::lock_guard guard(lock_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<LocalProcessDelegate> KivoTerminalView::delegate() const {
  std::lock_guard guard(lock_);
  return delegate_.lock();
}

int KivoTerminalView::columns() const noexcept {
  return std::max(1, static_cast<int>(std::floor(std::max(0.0, bounds_.width) / cellWidth)));
}

int KivoTerminalView::rows() const noexcept {
  return std::max(1, static_cast<int>(std::floor(std::max(0.0, bounds_.height) / cellHeight)));
}

void KivoTerminalView::setFrameSize(Size size) {
  const int oldColumns = columns();
  const int oldRows = rows();
  bounds_ = size;
  if (columns() == oldColumns && rows() == oldRows) return;
  {
    Emulator::Hold guard(*emulator_);
    vterm_set_size(emulator_->terminal, rows(), columns());
    emulator_->colourChanges.forget();
    emulator_->fitScrollRegion();
  }
  revision_.fetch_add(1);
  if (auto running = process()) running->resize(columns(), rows());
  if (auto target = delegate()) target->sizeChanged(columns(), rows());
}

void KivoTerminalView::viewDidMoveToWindow(bool hasWindow) {
  hasWindow_ = hasWindow;
  readyCheck();
}

void KivoTerminalView::layout() { readyCheck(); }

void KivoTerminalView::readyCheck() {
  if (didNotifyReady_) return;
  if (!hasWindow_ || bounds_.width <= 0 || bounds_.height <= 0) return;
  didNotifyReady_ = true;
  if (onReady) onReady();
}

void KivoTerminalView::setNativeForegroundColor(PlatformColor color) {
  foregroundColor_ = color;
  const VTermColor foreground = vtermColor(foregroundColor_);
  const VTermColor background = vtermColor(backgroundColor_);
  Emulator::Hold guard(*emulator_);
  vterm_state_set_default_colors(emulator_->state, &foreground, &background);
  emulator_->colourChanges.forget();
}

void KivoTerminalView::setNativeBackgroundColor(PlatformColor color) {
  backgroundColor_ = color;
  setNativeForegroundColor(foregroundColor_);
}

void KivoTerminalView::installColors(const std::vector<EmulatorColor>& colors) {
  if (colors.size() != 16) return;
  Emulator::Hold guard(*emulator_);
  emulator_->colourChanges.forget();
  for (int index = 0; index < 16; ++index) {
    const EmulatorColor& entry = colors[static_cast<std::size_t>(index)];
    VTermColor color;
    vterm_color_rgb(&color, static_cast<uint8_t>(entry.red >> 8), static_cast<uint8_t>(entry.green >> 8),
                    static_cast<uint8_t>(entry.blue >> 8));
    vterm_state_set_palette_color(emulator_->state, index, &color);
  }
}

std::vector<EmulatorColor> KivoTerminalView::ansiColors() const {
  std::vector<EmulatorColor> colors;
  Emulator::Hold guard(*emulator_);
  for (int index = 0; index < 16; ++index) {
    VTermColor color;
    vterm_state_get_palette_color(emulator_->state, index, &color);
    colors.push_back({static_cast<std::uint16_t>(color.rgb.red * 257), static_cast<std::uint16_t>(color.rgb.green * 257),
                      static_cast<std::uint16_t>(color.rgb.blue * 257)});
  }
  return colors;
}

void KivoTerminalView::softReset() {
  ++softResets_;
  Emulator::Hold guard(*emulator_);
  vterm_state_reset(emulator_->state, 0);
  emulator_->sequences.reset();
  emulator_->colourChanges.forget();
  revision_.fetch_add(1);
}

void KivoTerminalView::setPrintsTextRunsDirectly(bool enabled) {
  Emulator::Hold guard(*emulator_);
  emulator_->printsRunsDirectly = enabled;
}

void KivoTerminalView::feed(std::string_view text) {
  receiveOutput(text);
  setNeedsDisplay();
}

void KivoTerminalView::receiveOutput(std::string_view bytes) {
  std::vector<std::string> titles;
  std::string replies;
  // In slices, so that a frame's look at the screen waits for one slice at most, not a whole read.
  constexpr std::size_t slice = 4096;
  for (std::size_t at = 0; at < bytes.size() || at == 0; at += slice) {
    while (emulator_->waiting.load() > 0) std::this_thread::yield();
    std::lock_guard guard(emulator_->lock);
    const std::string_view part = bytes.substr(std::min(at, bytes.size()), slice);
    if (!part.empty()) emulator_->write(part.data(), part.size());
    titles.insert(titles.end(), emulator_->titles.begin(), emulator_->titles.end());
    emulator_->titles.clear();
    replies.append(emulator_->replies);
    emulator_->replies.clear();
    if (bytes.empty()) break;
  }
  if (!bytes.empty()) {
    revision_.fetch_add(1);
    std::function<void()> observer;
    {
      std::lock_guard guard(lock_);
      observer = outputObserver_;
    }
    if (observer) observer();
  }
  if (!replies.empty()) send(replies);
  if (titles.empty()) return;
  if (auto target = delegate()) {
    for (const std::string& title : titles) target->setTerminalTitle(title);
  }
}

void KivoTerminalView::processDidTerminate(std::optional<std::int32_t> exitCode) {
  if (auto target = delegate()) target->processTerminated(exitCode);
  if (auto running = process()) running->terminate();
}

std::vector<std::string> KivoTerminalView::defaultChildEnvironment() {
  std::vector<std::string> environment{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8"};
  for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "USER", "HOME"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

namespace {

// A pseudo-terminal whose far end is set to `size`: both ends are open here, close-on-exec and
// neither the controlling terminal of this process. False when there is none to have.
bool openTerminal(const winsize& size, int& master, int& slave, std::string& slavePath) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  std::array<char, 128> name{};
  if (::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name.data(), name.size()) == 0) {
    slavePath = name.data();
    slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0 && ::ioctl(slave, TIOCSWINSZ, &size) == 0) return true;
  }
  closeDescriptor(slave);
  closeDescriptor(master);
  return false;
}

// Starts `executable` in a session of its own whose controlling terminal is the pseudo-terminal
// `slavePath` names, on standard input, output and error, with nothing else inherited, every
// signal at its default and none blocked. Spawned, not forked: a fork copies the whole address
// space of this process (and makes each page it writes afterwards fault once) for a child that
// only sets itself up and runs the shell. The pid, or -1.
pid_t spawnOnTerminal(const std::string& executable, const std::string& slavePath, char* const* argv, char* const* envp,
                      const std::string& directory) {
  process::CleanSpawn spawn;
  // The child is a session leader (setsid runs before the file actions), so opening the terminal
  // without O_NOCTTY makes it the session's controlling terminal.
  ::posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, slavePath.c_str(), O_RDWR, 0);
  ::posix_spawn_file_actions_adddup2(spawn.actions(), STDIN_FILENO, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(spawn.actions(), STDIN_FILENO, STDERR_FILENO);
  if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(spawn.actions(), directory.c_str());
  pid_t pid = -1;
  if (spawn.spawn(pid, executable.c_str(), argv, envp, POSIX_SPAWN_SETSID) != 0) pid = -1;
  return pid;
}

}  // namespace

void KivoTerminalView::startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment, const std::string& execName,
                                    const std::optional<std::string>& currentDirectory) {
  std::vector<std::string> argumentList{execName};
  argumentList.insert(argumentList.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argumentList) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentList = environment;
  std::vector<char*> envp;
  for (auto& entry : environmentList) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string directory = currentDirectory.value_or("");

  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns());
  size.ws_row = static_cast<unsigned short>(rows());
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int master = -1, slave = -1;
  std::string slavePath;
  pid_t pid = -1;
  if (openTerminal(size, master, slave, slavePath)) {
    pid = spawnOnTerminal(executable, slavePath, argv.data(), envp.data(), directory);
    // The shell holds the terminal now; without a shell, the terminal goes with it.
    closeDescriptor(slave);
    if (pid < 0) closeDescriptor(master);
  }

  auto state = std::make_shared<LocalProcess::State>();
  state->wake = wake;
  state->view = weak_from_this();
  if (pid < 0) {
    if (wake >= 0) ::close(wake);
    state->wake = -1;
    state->exited.store(true);
  } else {
    state->pid = pid;
    state->master = master;
    state->descriptor = process::ProcessDescriptor::open(pid);
  }
  {
    std::lock_guard guard(lock_);
    // What was typed meanwhile goes first, before any later key can (the shell reads it once it is
    // ready, as if it had been typed into its terminal).
    if (pid >= 0 && !inputBeforeStart_.empty()) (void)platform::foundation::writeAll(master, inputBeforeStart_);
    std::string().swap(inputBeforeStart_);
    process_ = std::make_shared<LocalProcess>(state);
  }
  if (pid < 0) {
    processDidTerminate(127);
    return;
  }
  std::thread(&LocalProcess::State::run, state).detach();
  std::thread(&LocalProcess::State::feed, state).detach();
}

std::shared_ptr<LocalProcess> KivoTerminalView::process() const {
  std::lock_guard guard(lock_);
  return process_;
}

void KivoTerminalView::send(std::string_view bytes) {
  std::shared_ptr<LocalProcess> running;
  {
    std::lock_guard guard(lock_);
    running = process_;
    if (!running) {
      // A key is kept whole or not at all.
      if (inputBeforeStart_.size() + bytes.size() <= inputBeforeStartLimit) inputBeforeStart_.append(bytes);
      return;
    }
  }
  running->send(bytes);
}

namespace {

void appendUTF8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A cell's characters; an empty cell, or the covered half of a wide character, shows as a blank.
void appendCellText(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0 || cell.chars[0] == static_cast<uint32_t>(-1)) {
    out.push_back(' ');
    return;
  }
  for (int index = 0; index < VTERM_MAX_CHARS_PER_CELL && cell.chars[index] != 0; ++index)
    appendUTF8(out, cell.chars[index]);
}

// Default colours are the emulator's defaults now, so cells written before a theme change follow it.
PlatformColor platformColor(const VTermState* state, VTermColor color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    VTermColor foreground, background;
    vterm_state_get_default_colors(state, &foreground, &background);
    color = VTERM_COLOR_IS_DEFAULT_FG(&color) ? foreground : background;
  }
  vterm_state_convert_color_to_rgb(state, &color);
  return {color.rgb.red / 255.0, color.rgb.green / 255.0, color.rgb.blue / 255.0, 1};
}

using Line = KivoTerminalView::Emulator::Line;

// The runs of one line of `count` cells (the continuation cell of a wide character is skipped).
std::vector<TerminalRun> runsOf(const VTermState* screen, const Line& line, int count) {
  std::vector<TerminalRun> runs;
  const auto add = [&](const VTermScreenCell& cell, int column, int repeat) {
    PlatformColor foreground = platformColor(screen, cell.fg);
    PlatformColor background = platformColor(screen, cell.bg);
    if (cell.attrs.reverse) std::swap(foreground, background);
    const bool bold = cell.attrs.bold, italic = cell.attrs.italic, underline = cell.attrs.underline != 0;
    if (runs.empty() || runs.back().foreground != foreground || runs.back().background != background ||
        runs.back().bold != bold || runs.back().italic != italic || runs.back().underline != underline) {
      runs.push_back({std::string(), column, 0, foreground, background, bold, italic, underline});
    }
    for (int index = 0; index < repeat; ++index) appendCellText(runs.back().text, cell);
    runs.back().cells += repeat * std::max(1, static_cast<int>(cell.width));
  };
  const int written = std::min(count, line.size());
  int column = 0;
  while (column < written) {
    const VTermScreenCell cell = line.at(column);
    add(cell, column, 1);
    column += std::max(1, static_cast<int>(cell.width));
  }
  // The blank rest of the line: cells alike, one step.
  if (column < count) add(line.at(line.size()), column, count - column);
  return runs;
}

std::string trimmedLineText(const Line& line, int count, int from, int to) {
  std::string text;
  for (int column = std::max(0, from); column < std::min(count, to);) {
    const VTermScreenCell cell = line.at(column);
    appendCellText(text, cell);
    column += std::max(1, static_cast<int>(cell.width));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string KivoTerminalView::screenText() const {
  std::string text;
  Emulator::Hold guard(*emulator_);
  const auto& lines = emulator_->lines();
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (row > 0) text.push_back('\n');
    text += trimmedLineText(lines[row], emulator_->columns, 0, emulator_->columns);
  }
  return text;
}

int KivoTerminalView::scrollbackLines() const {
  Emulator::Hold guard(*emulator_);
  return static_cast<int>(emulator_->scrollback.size());
}

void KivoTerminalView::setOutputObserver(std::function<void()> observer) {
  std::lock_guard guard(lock_);
  outputObserver_ = std::move(observer);
}

TerminalScreen KivoTerminalView::screen(int scrollOffset) const {
  Emulator::Hold guard(*emulator_);
  TerminalScreen result;
  vterm_get_size(emulator_->terminal, &result.rows, &result.columns);
  const auto& history = emulator_->scrollback;
  result.scrollbackLines = static_cast<int>(history.size());
  const int offset = std::clamp(scrollOffset, 0, result.scrollbackLines);
  result.firstLine = result.scrollbackLines - offset;
  for (int index = 0; index < result.rows; ++index) {
    const int line = result.firstLine + index;
    if (line < result.scrollbackLines) {
      result.lines.push_back(runsOf(emulator_->state, history[static_cast<std::size_t>(line)], result.columns));
      continue;
    }
    const int screenRow = line - result.scrollbackLines;
    result.lines.push_back(runsOf(emulator_->state, emulator_->lines()[static_cast<std::size_t>(screenRow)], result.columns));
  }
  if (emulator_->cursorVisible) {
    VTermPos position;
    vterm_state_get_cursorpos(emulator_->state, &position);
    const int line = result.scrollbackLines + position.row;
    if (line >= result.firstLine && line < result.firstLine + result.rows) result.cursor = TerminalGridPoint{line, position.col};
  }
  return result;
}

std::string KivoTerminalView::text(TerminalGridPoint from, TerminalGridPoint to) const {
  if (to < from) std::swap(from, to);
  Emulator::Hold guard(*emulator_);
  int rowCount = 0;
  int columnCount = 0;
  vterm_get_size(emulator_->terminal, &rowCount, &columnCount);
  const auto& history = emulator_->scrollback;
  const int historyLines = static_cast<int>(history.size());
  std::string text;
  for (int line = std::max(0, from.line); line <= std::min(to.line, historyLines + rowCount - 1); ++line) {
    const int start = line == from.line ? from.column : 0;
    const int end = line == to.line ? to.column + 1 : columnCount;
    if (line > from.line) text.push_back('\n');
    if (line < historyLines) {
      text += trimmedLineText(history[static_cast<std::size_t>(line)], columnCount, start, end);
      continue;
    }
    text += trimmedLineText(emulator_->lines()[static_cast<std::size_t>(line - historyLines)], columnCount, start, end);
  }
  return text;
}

namespace {

VTermModifier vtermModifiers(TerminalKeyModifiers modifiers) {
  int value = VTERM_MOD_NONE;
  if (modifiers.shift) value |= VTERM_MOD_SHIFT;
  if (modifiers.alt) value |= VTERM_MOD_ALT;
  if (modifiers.control) value |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(value);
}

}  // namespace

void KivoTerminalView::sendKey(TerminalKey key, TerminalKeyModifiers modifiers) {
  VTermKey code = VTERM_KEY_NONE;
  switch (key) {
    case TerminalKey::enter: code = VTERM_KEY_ENTER; break;
    case TerminalKey::escape: code = VTERM_KEY_ESCAPE; break;
    case TerminalKey::tab: code = VTERM_KEY_TAB; break;
    case TerminalKey::backspace: code = VTERM_KEY_BACKSPACE; break;
    case TerminalKey::deleteForward: code = VTERM_KEY_DEL; break;
    case TerminalKey::up: code = VTERM_KEY_UP; break;
    case TerminalKey::down: code = VTERM_KEY_DOWN; break;
    case TerminalKey::left: code = VTERM_KEY_LEFT; break;
    case TerminalKey::right: code = VTERM_KEY_RIGHT; break;
  }
  std::string replies;
  {
    Emulator::Hold guard(*emulator_);
    vterm_keyboard_key(emulator_->terminal, code, vtermModifiers(modifiers));
    replies.swap(emulator_->replies);
  }
  send(replies);
}

void KivoTerminalView::sendCharacter(char32_t character, TerminalKeyModifiers modifiers) {
  std::string replies;
  {
    Emulator::Hold guard(*emulator_);
    // Shift is already in the character itself.
    modifiers.shift = false;
    vterm_keyboard_unichar(emulator_->terminal, static_cast<uint32_t>(character), vtermModifiers(modifiers));
    replies.swap(emulator_->replies);
  }
  send(replies);
}

void KivoTerminalView::sendText(std::string_view text) { send(text); }

void KivoTerminalView::paste(std::string_view text) {
  std::string replies;
  {
    Emulator::Hold guard(*emulator_);
    vterm_keyboard_start_paste(emulator_->terminal);
    replies.swap(emulator_->replies);
  }
  replies.append(text);
  {
    Emulator::Hold guard(*emulator_);
    vterm_keyboard_end_paste(emulator_->terminal);
    replies.append(emulator_->replies);
    emulator_->replies.clear();
  }
  send(replies);
}

}  // namespace kivo::kit_terminal_core
