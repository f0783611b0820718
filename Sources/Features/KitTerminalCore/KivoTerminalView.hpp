#pragma once
// The terminal emulator view of a session: an emulator (escape sequences, screen, palette) and a
// local process on a pseudo-terminal whose output it shows. The emulator is libvterm; the shell
// runs on a pseudo-terminal of its own, whose output a thread of the process object reads and
// feeds to the emulator. Drawing, keyboard and mouse belong to the view library; what the view
// offers here are the operations a terminal session uses and the input path of the keyboard.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitTerminalCore/TerminalColor.hpp"

namespace kivo::kit_terminal_core {

// What the view reports of its local process. The callbacks may come on any thread.
class LocalProcessDelegate {
 public:
  virtual ~LocalProcessDelegate() = default;
  virtual void sizeChanged(int columns, int rows) = 0;
  virtual void setTerminalTitle(const std::string& title) = 0;
  virtual void hostCurrentDirectoryUpdate(const std::optional<std::string>& directory) = 0;
  virtual void processTerminated(std::optional<std::int32_t> exitCode) = 0;
};

// The shell on its pseudo-terminal.
class LocalProcess {
 public:
  ~LocalProcess();
  LocalProcess(const LocalProcess&) = delete;
  LocalProcess& operator=(const LocalProcess&) = delete;

  // The shell's process id; 0 when none was started.
  pid_t shellPid() const noexcept;
  bool isRunning() const noexcept;
  // Closes the pseudo-terminal's channel, sends SIGTERM to the shell (through its process
  // descriptor) and stops watching it. The shell is reaped by whoever ends its tree, or, at the
  // latest, once the object is released.
  void terminate();
  // Writes to the shell's terminal (keyboard input).
  void send(std::string_view bytes);
  void resize(int columns, int rows);

  struct State;
  explicit LocalProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// One stretch of a screen line whose cells share their colours and attributes. `column` and
// `cells` count grid cells (a wide character takes two); `text` is what the cells show.
struct TerminalRun {
  std::string text;
  int column = 0;
  int cells = 0;
  PlatformColor foreground;
  PlatformColor background;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const TerminalRun&) const = default;
};

// A cell position counted over the whole buffer: lines 0 ..< scrollbackLines are history (oldest
// first), the screen's rows follow.
struct TerminalGridPoint {
  int line = 0;
  int column = 0;
  auto operator<=>(const TerminalGridPoint&) const = default;
};

// What the view draws: `rows` lines starting at buffer line `firstLine` (the screen itself when
// not scrolled back), and the cursor when it is visible among them.
struct TerminalScreen {
  int columns = 0;
  int rows = 0;
  int scrollbackLines = 0;
  int firstLine = 0;
  std::vector<std::vector<TerminalRun>> lines;
  std::optional<TerminalGridPoint> cursor;
  bool operator==(const TerminalScreen&) const = default;
};

enum class TerminalKey { enter, escape, tab, backspace, deleteForward, up, down, left, right };
struct TerminalKeyModifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
};

struct TerminalFont {
  std::string family = "monospace";
  double size = 13;
  bool regularWeight = true;
};

class KivoTerminalView : public std::enable_shared_from_this<KivoTerminalView> {
 public:
  struct Size {
    double width = 0;
    double height = 0;
  };
  // The size of one character cell of the 13-point monospaced font, in points.
  static constexpr double cellWidth = 8;
  static constexpr double cellHeight = 16;

  static std::shared_ptr<KivoTerminalView> make(Size frame);
  ~KivoTerminalView();
  KivoTerminalView(const KivoTerminalView&) = delete;
  KivoTerminalView& operator=(const KivoTerminalView&) = delete;

  // Called once, when the view first has a window and a non-empty size.
  std::function<void()> onReady;
  bool didNotifyReady() const noexcept { return didNotifyReady_; }

  void setProcessDelegate(std::weak_ptr<LocalProcessDelegate> delegate);
  void setFont(TerminalFont font) { font_ = std::move(font); }
  const TerminalFont& font() const noexcept { return font_; }
  void setEmulatorLoggingEnabled(bool enabled) { loggingEnabled_ = enabled; }

  // The view's place in a window. Its grid (columns × rows) follows its size.
  Size bounds() const noexcept { return bounds_; }
  void setFrameSize(Size size);
  bool hasWindow() const noexcept { return hasWindow_; }
  // Attaches the view to a window (or detaches it), then runs the ready check.
  void viewDidMoveToWindow(bool hasWindow);
  // A layout pass: runs the ready check.
  void layout();
  int columns() const noexcept;
  int rows() const noexcept;
  void setNeedsDisplay() { needsDisplay_ = true; }
  bool needsDisplay() const noexcept { return needsDisplay_; }

  // Colours.
  void setNativeForegroundColor(PlatformColor color);
  void setNativeBackgroundColor(PlatformColor color);
  void setCaretColor(PlatformColor color) { caretColor_ = color; }
  void setCaretTextColor(PlatformColor color) { caretTextColor_ = color; }
  void setSelectedTextBackgroundColor(PlatformColor color) { selectionColor_ = color; }
  PlatformColor nativeForegroundColor() const noexcept { return foregroundColor_; }
  PlatformColor nativeBackgroundColor() const noexcept { return backgroundColor_; }
  PlatformColor caretColor() const noexcept { return caretColor_; }
  PlatformColor caretTextColor() const noexcept { return caretTextColor_; }
  PlatformColor selectedTextBackgroundColor() const noexcept { return selectionColor_; }
  // Installs a 16-colour ANSI palette (other counts are ignored).
  void installColors(const std::vector<EmulatorColor>& colors);
  std::vector<EmulatorColor> ansiColors() const;

  // The DECSTR soft terminal reset: modes and character attributes to their defaults, the screen
  // content stays.
  void softReset();
  // Feeds text to the emulator as if the process had written it.
  void feed(std::string_view text);
  // Long runs of plain ASCII are printed here rather than a character at a time by libvterm (the
  // same screen, in a fraction of the time); off, every byte takes libvterm's own path, which the
  // tests compare against. Set before the first output.
  void setPrintsTextRunsDirectly(bool enabled);
  // How many soft resets ran (the emulator keeps no other trace of them).
  int softResetCount() const noexcept { return softResets_; }

  // "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8", then LOGNAME, USER, DISPLAY,
  // LC_TYPE, USER again and HOME as they are set in the server's environment.
  static std::vector<std::string> defaultChildEnvironment();

  // Starts `executable` on a new pseudo-terminal of the view's grid size, with argument zero
  // `execName`, the arguments and exactly the environment given, in `currentDirectory` (the
  // server's own when absent). A process that cannot be started ends at once (exit code 127).
  void startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment, const std::string& execName,
                    const std::optional<std::string>& currentDirectory);
  std::shared_ptr<LocalProcess> process() const;
  // Writes to the process (keyboard input). Before the process starts, the input waits for it, as
  // it would in a terminal's own buffer (up to `inputBeforeStartLimit` bytes; more is dropped).
  void send(std::string_view bytes);
  static constexpr std::size_t inputBeforeStartLimit = 4096;

  // The text of the visible screen, one line per row without trailing blanks.
  std::string screenText() const;

  // History kept above the screen: lines scrolled off the top, the oldest dropped beyond this.
  static constexpr int scrollbackLimit = 10000;
  int scrollbackLines() const;
  // The lines `scrollOffset` lines above the bottom (clamped to the history), grouped into runs.
  TerminalScreen screen(int scrollOffset = 0) const;
  // The text between two buffer positions (either order; `to` inclusive), lines joined by "\n"
  // without their trailing blanks.
  std::string text(TerminalGridPoint from, TerminalGridPoint to) const;
  // Grows by one whenever the emulator's content changes; read from any thread.
  std::uint64_t revision() const noexcept { return revision_.load(); }
  // Called on the process object's thread after output changed the screen (schedule a repaint).
  void setOutputObserver(std::function<void()> observer);

  // Keyboard input as the terminal encodes it (cursor-key and keypad modes included), sent to the
  // process: a named key, or the text a key or the input method typed. Ctrl and Alt combine
  // with a character. Answers whether the key means something to a terminal.
  void sendKey(TerminalKey key, TerminalKeyModifiers modifiers = {});
  void sendCharacter(char32_t character, TerminalKeyModifiers modifiers = {});
  void sendText(std::string_view text);
  // Pasted text, bracketed when the program asked for it.
  void paste(std::string_view text);
  // Accessibility: an element with the text-area role, label "Terminal Emulator", value the
  // visible screen's text.
  static constexpr const char* accessibilityLabel = "Terminal Emulator";
  static constexpr const char* accessibilityRole = "AXTextArea";
  std::string accessibilityValue() const { return screenText(); }

  // From the process object's thread.
  void receiveOutput(std::string_view bytes);
  void processDidTerminate(std::optional<std::int32_t> exitCode);

  struct Emulator;

 private:
  explicit KivoTerminalView(Size frame);
  void readyCheck();
  std::shared_ptr<LocalProcessDelegate> delegate() const;

  std::unique_ptr<Emulator> emulator_;
  mutable std::mutex lock_;  // delegate_ and process_, read from the process object's thread
  std::weak_ptr<LocalProcessDelegate> delegate_;
  std::shared_ptr<LocalProcess> process_;
  std::string inputBeforeStart_;  // under lock_: sent before process_ was set, written as it starts

  bool didNotifyReady_ = false;
  bool hasWindow_ = false;
  bool needsDisplay_ = false;
  std::atomic<std::uint64_t> revision_{0};
  std::function<void()> outputObserver_;  // under lock_
  bool loggingEnabled_ = true;
  int softResets_ = 0;
  Size bounds_;
  TerminalFont font_;
  PlatformColor foregroundColor_{1, 1, 1, 1};
  PlatformColor backgroundColor_{0, 0, 0, 1};
  PlatformColor caretColor_{1, 1, 1, 1};
  PlatformColor caretTextColor_{0, 0, 0, 1};
  PlatformColor selectionColor_{0.5, 0.5, 0.5, 0.5};
};

}  // namespace kivo::kit_terminal_core
