/*
 * Runs a shell on a pseudo-terminal and keeps the screen it draws in a libvterm emulator. A
 * detached thread polls the terminal, the shell's process descriptor and a wake descriptor, and
 * passes output to receiveOutput; keys and the emulator's own answers go back to the shell through
 * send. The view's lock guards the delegate, the observer and the process pointer, the emulator's
 * lock guards libvterm and the history, and the process state's lock guards closing the channel
 * against its writers. Titles and replies are taken out under the emulator's lock but acted on
 * after its release.
 */
#include "KitTerminalCore/KivoTerminalView.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <cstdlib>
#include <thread>

#include "KitTerminalCore/TerminalProcessTree.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Process/ProcessDescriptor.hpp"

namespace kivo::kit_terminal_core {

namespace process = platform::process;

// The emulator: libvterm's state and screen. Every call holds the lock; what the emulator
// reports while it parses (a new title, answers to queries) is collected and handed out after.
struct KivoTerminalView::Emulator {
  // The callbacks below run inside libvterm calls whose caller already holds this mutex; it is not
  // recursive, so they must not take it.
  std::mutex lock;
  VTerm* terminal = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  std::vector<std::string> titles;
  // Bytes meant for the shell: answers to queries and encoded keys. Whoever takes them empties the
  // string under the same lock, so nothing is sent twice.
  std::string replies;
  // Lines scrolled off the top, oldest first.
  std::deque<std::vector<VTermScreenCell>> scrollback;
  bool cursorVisible = true;

  Emulator(int rows, int columns) {
    terminal = vterm_new(rows, columns);
    vterm_set_utf8(terminal, 1);
    screen = vterm_obtain_screen(terminal);
    state = vterm_obtain_state(terminal);
    // libvterm keeps the pointer to this table, not a copy, so it has to be static. The emulator
    // itself travels as the user pointer, which lets all instances share one table.
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks value{};
      value.settermprop = [](VTermProp property, VTermValue* value, void* user) -> int {
        auto* self = static_cast<Emulator*>(user);
        if (property == VTERM_PROP_TITLE && value->string != nullptr) self->titles.emplace_back(value->string);
        if (property == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
        return 1;
      };
      value.sb_pushline = [](int columns, const VTermScreenCell* cells, void* user) -> int {
        auto* self = static_cast<Emulator*>(user);
        self->scrollback.emplace_back(cells, cells + columns);
        // Dropping the oldest line moves the number of every remaining line down by one, as lines
        // are counted from the oldest.
        while (self->scrollback.size() > static_cast<std::size_t>(KivoTerminalView::scrollbackLimit))
          self->scrollback.pop_front();
        return 1;
      };
      // A taller screen takes its lines back from the history, the newest first.
      value.sb_popline = [](int columns, VTermScreenCell* cells, void* user) -> int {
        auto* self = static_cast<Emulator*>(user);
        // Zero tells libvterm that the history has no line to give back.
        if (self->scrollback.empty()) return 0;
        const auto& line = self->scrollback.back();
        // A stored line keeps the width it had when it scrolled off: an 80-cell line on a screen
        // of 100 columns is filled up with 20 blank cells.
        for (int column = 0; column < columns; ++column) {
          if (column < static_cast<int>(line.size())) {
            cells[column] = line[static_cast<std::size_t>(column)];
          } else {
            cells[column] = VTermScreenCell{};
            cells[column].width = 1;
          }
        }
        self->scrollback.pop_back();
        return 1;
      };
      return value;
    }();
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_output_set_callback(
        terminal, [](const char* bytes, size_t length, void* user) { static_cast<Emulator*>(user)->replies.append(bytes, length); },
        this);
    // Comes after the callbacks are set, so that what the reset reports reaches them; libvterm
    // needs this reset before the screen is used.
    vterm_screen_reset(screen, 1);
  }
  // The screen and the state belong to the terminal and are freed with it.
  ~Emulator() { vterm_free(terminal); }
};

namespace {

VTermColor vtermColor(const PlatformColor& color) {
  // Clamped before the conversion, so an out-of-range component cannot wrap around: 1.2 gives 255,
  // and 0.5 gives 128.
  auto component = [](double c) { return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
  VTermColor result;
  vterm_color_rgb(&result, component(color.red), component(color.green), component(color.blue));
  return result;
}

// The -1 makes a second call do nothing and tells later checks that the descriptor is gone.
void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The shell and the thread that reads its terminal. The thread owns the pseudo-terminal's
// channel: it closes it when it ends, which `terminate` asks of it through `wake`.
struct LocalProcess::State {
  // Stays 0 when the fork failed; isRunning and terminate rely on that.
  pid_t pid = 0;
  process::ProcessDescriptor descriptor;
  std::mutex lock;  // the channel's descriptor, which writers use while the thread may close it
  int master = -1;
  int wake = -1;
  std::atomic<bool> stopped{false};
  std::atomic<bool> exited{false};
  // Weak, so that a running shell does not keep the view alive. Output that arrives after the view
  // is gone is read and thrown away.
  std::weak_ptr<KivoTerminalView> view;

  // Runs once both the thread and the LocalProcess have let go, so nobody can still be using the
  // descriptors.
  ~State() {
    closeDescriptor(master);
    closeDescriptor(wake);
    // Nobody waited for the shell: reap it once it ends, so it never lingers as a zombie.
    if (descriptor.valid()) TerminalProcessTree::startReaper(std::move(descriptor));
  }

  // Asks the thread to end.
  void stop() {
    // The flag is set before the wake-up, so the woken thread finds it. Nobody reads the eventfd
    // back, so it stays readable and repeated calls do no harm.
    stopped.store(true);
    const std::uint64_t one = 1;
    if (wake >= 0) (void)::write(wake, &one, sizeof one);
  }

  // One read of the terminal, whose bytes go to the view; the read's result.
  ssize_t forwardOutput() {
    char buffer[65536];
    // Needs no lock, because the thread that reads is also the one that closes the channel.
    const ssize_t length = ::read(master, buffer, sizeof buffer);
    if (length > 0) {
      if (auto target = view.lock()) target->receiveOutput(std::string_view(buffer, static_cast<std::size_t>(length)));
    }
    return length;
  }

  // Reads the terminal until a read gives nothing more.
  void drain() {
    // The channel must be non-blocking here: a background program that still holds the terminal
    // open would otherwise keep the last read waiting.
    while (forwardOutput() > 0) {
    }
  }

  // The shared pointer is taken by value, which keeps the state alive for the detached thread
  // after its LocalProcess is destroyed.
  static void run(std::shared_ptr<State> self) {
    bool masterOpen = true;
    while (!self->stopped.load()) {
      // poll skips a negative descriptor. Once the terminal has hung up its entry becomes -1, or
      // the hang-up would be reported at once on every turn and the loop would spin until the
      // shell ends.
      pollfd descriptors[3] = {{self->wake, POLLIN, 0},
                               {self->descriptor.fd(), POLLIN, 0},
                               {masterOpen ? self->master : -1, POLLIN, 0}};
      const int ready = ::poll(descriptors, 3, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Checked before the other two, so a stop request wins over output that is still waiting.
      if (descriptors[0].revents != 0 || self->stopped.load()) break;
      // Tests for any event, not just POLLIN, because a hang-up comes as POLLHUP; the read then
      // tells what happened.
      if (descriptors[2].revents != 0) {
        const ssize_t length = self->forwardOutput();
        // On Linux a read of the master fails with EIO once the other side is closed. EINTR and
        // EAGAIN say nothing about that, so the channel stays in the poll set.
        if (length == 0 || (length < 0 && errno != EINTR && errno != EAGAIN)) {
          masterOpen = false;  // every writer closed the terminal; the shell's end follows
        }
      }
      if (descriptors[1].revents != 0) {
        (void)::fcntl(self->master, F_SETFL, ::fcntl(self->master, F_GETFL) | O_NONBLOCK);
        // What the shell wrote just before it ended may still sit in the terminal; it is shown
        // before the end is reported.
        if (masterOpen) self->drain();
        // The shell is left unreaped, which leaves that to the reaper started by the destructor.
        const auto code = self->descriptor.exitCodeWithoutReaping();
        // Set before the delegate hears of the end, so isRunning already answers false inside that
        // call.
        self->exited.store(true);
        if (auto target = self->view.lock()) target->processDidTerminate(code);
        break;
      }
    }
    self->stopped.store(true);
    // send and resize check the descriptor under this lock, so they cannot use a number that was
    // closed and then given to another file.
    std::lock_guard guard(self->lock);
    closeDescriptor(self->master);
  }
};

LocalProcess::~LocalProcess() {
  // The channel's thread keeps its state until it ends; ask it to end.
  state_->stop();
}

pid_t LocalProcess::shellPid() const noexcept { return state_->pid; }

bool LocalProcess::isRunning() const noexcept { return state_->pid > 0 && !state_->exited.load(); }

void LocalProcess::terminate() {
  // Once the thread has seen the stop it leaves without reporting an exit code, so the delegate
  // may hear nothing of a shell ended this way.
  state_->stop();
  if (state_->pid != 0) (void)state_->descriptor.sendSignal(SIGTERM);
}

void LocalProcess::send(std::string_view bytes) {
  // Held for the whole write: the thread cannot close the channel in the middle, and the bytes of
  // two senders do not mix.
  std::lock_guard guard(state_->lock);
  if (state_->master < 0 || state_->stopped.load()) return;
  (void)platform::foundation::writeAll(state_->master, bytes);
}

void LocalProcess::resize(int columns, int rows) {
  std::lock_guard guard(state_->lock);
  if (state_->master < 0) return;
  // The pixel sizes stay zero. The kernel announces a changed size to the foreground program with
  // SIGWINCH.
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  (void)::ioctl(state_->master, TIOCSWINSZ, &size);
}

std::shared_ptr<KivoTerminalView> KivoTerminalView::make(Size frame) {
  // startProcess uses weak_from_this, which gives a usable pointer only when a shared pointer owns
  // the view.
  return std::shared_ptr<KivoTerminalView>(new KivoTerminalView(frame));
}

KivoTerminalView::KivoTerminalView(Size frame) : bounds_(frame) {
  // rows() and columns() read bounds_, which the initializer list has already set.
  emulator_ = std::make_unique<Emulator>(rows(), columns());
}

KivoTerminalView::~KivoTerminalView() = default;

void KivoTerminalView::setProcessDelegate(std::weak_ptr<LocalProcessDelegate> delegate) {
  std::lock_guard guard(lock_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<LocalProcessDelegate> KivoTerminalView::delegate() const {
  std::lock_guard guard(lock_);
  // Returns a strong pointer, so that callers can use the delegate after the lock is released and
  // it may call back into the view.
  return delegate_.lock();
}

int KivoTerminalView::columns() const noexcept {
  // Part of a cell does not count, and there is always at least one column: with cells 8 wide, a
  // width of 100 gives 12 columns and a width of 0 gives 1.
  return std::max(1, static_cast<int>(std::floor(std::max(0.0, bounds_.width) / cellWidth)));
}

int KivoTerminalView::rows() const noexcept {
  return std::max(1, static_cast<int>(std::floor(std::max(0.0, bounds_.height) / cellHeight)));
}

void KivoTerminalView::setFrameSize(Size size) {
  const int oldColumns = columns();
  const int oldRows = rows();
  bounds_ = size;
  // The new bounds are kept, but a change that leaves the grid as it was does not disturb the
  // shell.
  if (columns() == oldColumns && rows() == oldRows) return;
  {
    std::lock_guard guard(emulator_->lock);
    // The emulator changes before the shell is told, so what a program redraws in answer meets a
    // grid of the new size.
    vterm_set_size(emulator_->terminal, rows(), columns());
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
  // The window and a usable size can come in either order, so both viewDidMoveToWindow and layout
  // lead here.
  if (!hasWindow_ || bounds_.width <= 0 || bounds_.height <= 0) return;
  // Set before the call, so a handler that causes another layout does not run a second time.
  didNotifyReady_ = true;
  if (onReady) onReady();
}

void KivoTerminalView::setNativeForegroundColor(PlatformColor color) {
  foregroundColor_ = color;
  // libvterm takes both default colours in one call, which is why the background setter stores its
  // colour and then comes through here.
  const VTermColor foreground = vtermColor(foregroundColor_);
  const VTermColor background = vtermColor(backgroundColor_);
  std::lock_guard guard(emulator_->lock);
  vterm_state_set_default_colors(emulator_->state, &foreground, &background);
}

void KivoTerminalView::setNativeBackgroundColor(PlatformColor color) {
  backgroundColor_ = color;
  setNativeForegroundColor(foregroundColor_);
}

void KivoTerminalView::installColors(const std::vector<EmulatorColor>& colors) {
  // A palette of another size is ignored as a whole, not installed in part.
  if (colors.size() != 16) return;
  std::lock_guard guard(emulator_->lock);
  for (int index = 0; index < 16; ++index) {
    const EmulatorColor& entry = colors[static_cast<std::size_t>(index)];
    VTermColor color;
    // Keeps the high byte of each 16-bit component. ansiColors multiplies by 257 on the way back,
    // so 0xFFFF returns unchanged while 0x1234 returns as 0x1212.
    vterm_color_rgb(&color, static_cast<uint8_t>(entry.red >> 8), static_cast<uint8_t>(entry.green >> 8),
                    static_cast<uint8_t>(entry.blue >> 8));
    vterm_state_set_palette_color(emulator_->state, index, &color);
  }
}

std::vector<EmulatorColor> KivoTerminalView::ansiColors() const {
  std::vector<EmulatorColor> colors;
  std::lock_guard guard(emulator_->lock);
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
  std::lock_guard guard(emulator_->lock);
  // Zero asks for a soft reset: modes and pen go back to their defaults, and the text on the
  // screen stays.
  vterm_state_reset(emulator_->state, 0);
  revision_.fetch_add(1);
}

// Shows the text as if the shell had written it; the shell itself does not receive it.
void KivoTerminalView::feed(std::string_view text) {
  receiveOutput(text);
  setNeedsDisplay();
}

void KivoTerminalView::receiveOutput(std::string_view bytes) {
  std::vector<std::string> titles;
  std::string replies;
  // In slices, so that a frame's look at the screen waits for one slice at most, not a whole read.
  constexpr std::size_t slice = 4096;
  // 10000 bytes go in as 4096, 4096 and 1808. libvterm remembers an unfinished sequence between
  // writes, so a cut may fall anywhere. Empty input still makes one turn, which collects titles
  // and replies left waiting.
  for (std::size_t at = 0; at < bytes.size() || at == 0; at += slice) {
    std::lock_guard guard(emulator_->lock);
    const std::string_view part = bytes.substr(std::min(at, bytes.size()), slice);
    if (!part.empty()) vterm_input_write(emulator_->terminal, part.data(), part.size());
    titles.insert(titles.end(), emulator_->titles.begin(), emulator_->titles.end());
    emulator_->titles.clear();
    replies.append(emulator_->replies);
    emulator_->replies.clear();
    if (bytes.empty()) break;
  }
  if (!bytes.empty()) {
    revision_.fetch_add(1);
    // Copied under the lock and called outside it, so the observer may read the screen or replace
    // itself without a deadlock.
    std::function<void()> observer;
    {
      std::lock_guard guard(lock_);
      observer = outputObserver_;
    }
    if (observer) observer();
  }
  // A program that asked, say, for the cursor position reads the answer from its input.
  if (!replies.empty()) send(replies);
  if (titles.empty()) return;
  if (auto target = delegate()) {
    for (const std::string& title : titles) target->setTerminalTitle(title);
  }
}

// Comes from the reading thread, or from the caller of startProcess when the fork failed.
void KivoTerminalView::processDidTerminate(std::optional<std::int32_t> exitCode) {
  if (auto target = delegate()) target->processTerminated(exitCode);
  if (auto running = process()) running->terminate();
}

std::vector<std::string> KivoTerminalView::defaultChildEnvironment() {
  std::vector<std::string> environment{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8"};
  for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "USER", "HOME"}) {
    // A variable that is not set is left out rather than passed on empty.
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

void KivoTerminalView::startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment, const std::string& execName,
                                    const std::optional<std::string>& currentDirectory) {
  // Everything the child needs is made before the fork: after it only async-signal-safe calls run.
  std::vector<std::string> argumentList{execName};
  argumentList.insert(argumentList.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of argumentList, so that list must not change from here
  // until execve.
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
  // Non-blocking, so that stop never waits on it, and closed on exec, so that the shell does not
  // inherit it.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int master = -1;
  // The child gets the new terminal as its controlling terminal and as its standard streams, with
  // the size already set for its first look.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    // The server blocks and ignores signals its shell must not: put every disposition back.
    sigset_t all;
    sigemptyset(&all);
    (void)::sigprocmask(SIG_SETMASK, &all, nullptr);
    // Ignored signals would stay ignored across execve. The numbers that cannot be changed, such
    // as SIGKILL, just fail, and the result is not needed.
    for (int number = 1; number < NSIG; ++number) (void)::signal(number, SIG_DFL);
    ::closefrom(STDERR_FILENO + 1);
    // A missing directory ends the child with 127, as a failed execve does, rather than starting
    // the shell somewhere else.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::execve(executable.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  auto state = std::make_shared<LocalProcess::State>();
  state->wake = wake;
  state->view = weak_from_this();
  // A failed fork still yields a LocalProcess, one that is not running, and the delegate hears 127
  // as it would for a program that could not be started.
  if (pid < 0) {
    if (wake >= 0) ::close(wake);
    state->wake = -1;
    state->exited.store(true);
  } else {
    (void)::fcntl(master, F_SETFD, FD_CLOEXEC);
    state->pid = pid;
    state->master = master;
    state->descriptor = process::ProcessDescriptor::open(pid);
  }
  {
    // Published before the thread starts, so the first output already finds a process to send its
    // replies to.
    std::lock_guard guard(lock_);
    process_ = std::make_shared<LocalProcess>(state);
  }
  if (pid < 0) {
    // Called after the lock is released, because processDidTerminate takes it again through
    // delegate().
    processDidTerminate(127);
    return;
  }
  std::thread(&LocalProcess::State::run, state).detach();
}

std::shared_ptr<LocalProcess> KivoTerminalView::process() const {
  std::lock_guard guard(lock_);
  return process_;
}

void KivoTerminalView::send(std::string_view bytes) {
  // Without a process the bytes are dropped.
  if (auto running = process()) running->send(bytes);
}

std::string KivoTerminalView::screenText() const {
  std::string text;
  std::lock_guard guard(emulator_->lock);
  int rowCount = 0;
  int columnCount = 0;
  vterm_get_size(emulator_->terminal, &rowCount, &columnCount);
  std::vector<char> line(static_cast<std::size_t>(columnCount) * 4 + 1);
  for (int row = 0; row < rowCount; ++row) {
    const VTermRect rect{row, row + 1, 0, columnCount};
    const size_t length = vterm_screen_get_text(emulator_->screen, line.data(), line.size(), rect);
    std::string_view content(line.data(), length);
    while (!content.empty() && content.back() == ' ') content.remove_suffix(1);
    // Newlines go between rows only, and blank rows are kept, so the text has one line for each
    // row of the grid.
    if (row > 0) text.push_back('\n');
    text.append(content);
  }
  return text;
}

namespace {

// Writes one code point in one to four bytes: 0x20AC falls in the third case and becomes E2 82 AC.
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

// A cell's characters; an empty cell shows as a blank.
void appendCellText(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) {
    out.push_back(' ');
    return;
  }
  for (int index = 0; index < VTERM_MAX_CHARS_PER_CELL && cell.chars[index] != 0; ++index)
    appendUTF8(out, cell.chars[index]);
}

PlatformColor platformColor(const VTermScreen* screen, VTermColor color) {
  // Turns default and palette colours into plain RGB; the colour is a copy, so the cell keeps its
  // own.
  vterm_screen_convert_color_to_rgb(screen, &color);
  return {color.rgb.red / 255.0, color.rgb.green / 255.0, color.rgb.blue / 255.0, 1};
}

// The runs of one line of cells (the continuation cell of a wide character is skipped).
std::vector<TerminalRun> runsOf(const VTermScreen* screen, const VTermScreenCell* cells, int count) {
  std::vector<TerminalRun> runs;
  for (int column = 0; column < count;) {
    const VTermScreenCell& cell = cells[column];
    // At least 1, or a cell of width zero would keep the loops from moving on. A wide character
    // counts 2 and so steps over its second cell.
    const int width = std::max(1, static_cast<int>(cell.width));
    PlatformColor foreground = platformColor(screen, cell.fg);
    PlatformColor background = platformColor(screen, cell.bg);
    // Reverse video is settled here by swapping the colours, so a run needs no flag for it.
    if (cell.attrs.reverse) std::swap(foreground, background);
    const bool bold = cell.attrs.bold, italic = cell.attrs.italic, underline = cell.attrs.underline != 0;
    if (runs.empty() || runs.back().foreground != foreground || runs.back().background != background ||
        runs.back().bold != bold || runs.back().italic != italic || runs.back().underline != underline) {
      // A run starts wherever colours or style change: a plain "ab" followed by a bold "c" gives
      // one run at column 0 with 2 cells and one at column 2 with 1.
      runs.push_back({std::string(), column, 0, foreground, background, bold, italic, underline});
    }
    appendCellText(runs.back().text, cell);
    runs.back().cells += width;
    column += width;
  }
  return runs;
}

// Covers the columns from `from` up to but not including `to`, cut to the cells that exist.
std::string trimmedLineText(const VTermScreenCell* cells, int count, int from, int to) {
  std::string text;
  for (int column = std::max(0, from); column < std::min(count, to);) {
    const VTermScreenCell& cell = cells[column];
    appendCellText(text, cell);
    column += std::max(1, static_cast<int>(cell.width));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int KivoTerminalView::scrollbackLines() const {
  std::lock_guard guard(emulator_->lock);
  return static_cast<int>(emulator_->scrollback.size());
}

void KivoTerminalView::setOutputObserver(std::function<void()> observer) {
  std::lock_guard guard(lock_);
  outputObserver_ = std::move(observer);
}

TerminalScreen KivoTerminalView::screen(int scrollOffset) const {
  // Held to the end, so the history, the screen and the cursor all belong to the same moment.
  std::lock_guard guard(emulator_->lock);
  TerminalScreen result;
  vterm_get_size(emulator_->terminal, &result.rows, &result.columns);
  const auto& history = emulator_->scrollback;
  result.scrollbackLines = static_cast<int>(history.size());
  const int offset = std::clamp(scrollOffset, 0, result.scrollbackLines);
  // History and screen are numbered as one list. With 100 history lines, 24 rows and an offset of
  // 10 the first line is 90: ten rows come from the history, then screen rows 0 to 13.
  result.firstLine = result.scrollbackLines - offset;
  std::vector<VTermScreenCell> row(static_cast<std::size_t>(result.columns));
  for (int index = 0; index < result.rows; ++index) {
    const int line = result.firstLine + index;
    if (line < result.scrollbackLines) {
      const auto& cells = history[static_cast<std::size_t>(line)];
      // A history line wider than the present screen is cut, and a narrower one just gives shorter
      // runs.
      result.lines.push_back(runsOf(emulator_->screen, cells.data(), std::min(result.columns, static_cast<int>(cells.size()))));
      continue;
    }
    const int screenRow = line - result.scrollbackLines;
    for (int column = 0; column < result.columns; ++column)
      vterm_screen_get_cell(emulator_->screen, VTermPos{screenRow, column}, &row[static_cast<std::size_t>(column)]);
    result.lines.push_back(runsOf(emulator_->screen, row.data(), result.columns));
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
  // A selection may be dragged upwards, so the ends can come in either order.
  if (to < from) std::swap(from, to);
  std::lock_guard guard(emulator_->lock);
  int rowCount = 0;
  int columnCount = 0;
  vterm_get_size(emulator_->terminal, &rowCount, &columnCount);
  const auto& history = emulator_->scrollback;
  const int historyLines = static_cast<int>(history.size());
  std::vector<VTermScreenCell> row(static_cast<std::size_t>(columnCount));
  std::string text;
  for (int line = std::max(0, from.line); line <= std::min(to.line, historyLines + rowCount - 1); ++line) {
    const int start = line == from.line ? from.column : 0;
    // The end column belongs to the selection: columns 2 to 4 of one line give three cells. Lines
    // in between are taken whole.
    const int end = line == to.line ? to.column + 1 : columnCount;
    if (line > from.line) text.push_back('\n');
    if (line < historyLines) {
      const auto& cells = history[static_cast<std::size_t>(line)];
      text += trimmedLineText(cells.data(), static_cast<int>(cells.size()), start, end);
      continue;
    }
    for (int column = 0; column < columnCount; ++column)
      vterm_screen_get_cell(emulator_->screen, VTermPos{line - historyLines, column}, &row[static_cast<std::size_t>(column)]);
    text += trimmedLineText(row.data(), columnCount, start, end);
  }
  return text;
}

namespace {

VTermModifier vtermModifiers(TerminalKeyModifiers modifiers) {
  int value = VTERM_MOD_NONE;
  if (modifiers.shift) value |= VTERM_MOD_SHIFT;
  if (modifiers.alt) value |= VTERM_MOD_ALT;
  if (modifiers.control) value |= VTERM_MOD_CTRL;
  // The flags are joined as an int because C++ does not turn the result back into the C enum by
  // itself.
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
    std::lock_guard guard(emulator_->lock);
    // libvterm chooses the bytes because they depend on modes the program has set: the up arrow is
    // ESC [ A normally and ESC O A in application cursor mode.
    vterm_keyboard_key(emulator_->terminal, code, vtermModifiers(modifiers));
    replies.swap(emulator_->replies);
  }
  // Sent after the emulator's lock is released, since a write to the terminal can block and would
  // hold up drawing.
  send(replies);
}

void KivoTerminalView::sendCharacter(char32_t character, TerminalKeyModifiers modifiers) {
  std::string replies;
  {
    std::lock_guard guard(emulator_->lock);
    // Shift is already in the character itself.
    modifiers.shift = false;
    // The control and alt forms are worked out by libvterm: control with c becomes byte 3, and alt
    // puts an ESC in front.
    vterm_keyboard_unichar(emulator_->terminal, static_cast<uint32_t>(character), vtermModifiers(modifiers));
    replies.swap(emulator_->replies);
  }
  send(replies);
}

// Goes to the shell as it is, without the markers that paste may add.
void KivoTerminalView::sendText(std::string_view text) { send(text); }

void KivoTerminalView::paste(std::string_view text) {
  std::string replies;
  {
    std::lock_guard guard(emulator_->lock);
    // Produces the opening marker only when the program has turned on bracketed paste, and nothing
    // otherwise.
    vterm_keyboard_start_paste(emulator_->terminal);
    replies.swap(emulator_->replies);
  }
  replies.append(text);
  {
    std::lock_guard guard(emulator_->lock);
    vterm_keyboard_end_paste(emulator_->terminal);
    replies.append(emulator_->replies);
    emulator_->replies.clear();
  }
  // Markers and text leave in one call, so no other sender's bytes can fall between them.
  send(replies);
}

}  // namespace kivo::kit_terminal_core
