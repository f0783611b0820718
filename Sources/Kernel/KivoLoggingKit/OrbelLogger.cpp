/*
 * Sends each logging call two ways: as an entry to an in-memory list and as a line to the process
 * log. The entry is built on the calling thread and then queued to the main actor, where the list,
 * the app name and the observers are used without a lock. That shared state is held by pointer, so
 * queued jobs keep it alive and observations can notice that it is gone. Observers run before a
 * change and therefore still see the old values.
 */
#include "KivoLoggingKit/OrbelLogger.hpp"

#include <map>

#include "KivoLoggingKit/ContextEmoji.hpp"
#include "KivoLoggingKit/TextWidth.hpp"
#include "KivoLoggingKit/ThreadMarker.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::logging_kit {
namespace {

namespace plog = platform::log;

const plog::Logger& kitLogger() {
  static const plog::Logger logger("com.vorlane.kivo", "orbel-logger");
  return logger;
}

// Warnings and errors share one level in the process log; only the in-memory entry keeps them
// apart.
plog::Level recordLevel(OrbelLogEntry::Level level) {
  switch (level) {
    case OrbelLogEntry::Level::info:
      return plog::Level::info;
    case OrbelLogEntry::Level::warning:
    case OrbelLogEntry::Level::error:
      return plog::Level::error;
    case OrbelLogEntry::Level::debug:
      return plog::Level::debug;
  }
  return plog::Level::info;
}

// The last (or, with `first`, the first) non-empty piece of `text` split at `separator`; the text
// itself when every piece is empty.
std::string_view pieceOf(std::string_view text, char separator, bool first) {
  std::string_view chosen;
  std::size_t start = 0;
  // "<=" allows one last empty piece after a trailing separator, and `start` then passes the size
  // and ends the loop. For "a//b/" split at "/" the last non-empty piece is "b".
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      chosen = text.substr(start, end - start);
      if (first) break;
    }
    start = end + 1;
  }
  return chosen.empty() ? text : chosen;
}

}  // namespace

struct OrbelLogger::State {
  std::vector<OrbelLogEntry> logs;
  std::string app;
  std::map<std::uint64_t, std::function<void()>> observers;
  std::uint64_t nextObserverID = 1;

  // Calls observers in the order of registration, as the map is sorted by rising id. Since the
  // round works on a copy, an observer removed during it is still called once more.
  void willChange() {
    const auto current = observers;  // an observer may end its own observation
    for (const auto& [id, observer] : current) observer();
  }

  void append(OrbelLogEntry entry) {
    willChange();
    logs.push_back(std::move(entry));
    if (logs.size() > static_cast<std::size_t>(maxLogCount)) {
      // Drops the oldest entries from the front: with 1001 entries, `end - 1000` is the second
      // one, so exactly one goes.
      logs.erase(logs.begin(), logs.end() - maxLogCount);
    }
  }
};

struct OrbelLogger::Observation::Registration {
  std::weak_ptr<State> state;
  std::uint64_t id = 0;
  ~Registration() {
    // The weak pointer lets an observation outlive its logger; once the state is gone there is
    // nothing to remove.
    if (auto owner = state.lock()) owner->observers.erase(id);
  }
};

// Assigning over an active observation releases its registration, which ends the old observer.
OrbelLogger::Observation& OrbelLogger::Observation::operator=(Observation&& other) noexcept {
  registration_ = std::move(other.registration_);
  return *this;
}

OrbelLogger::Observation::~Observation() = default;

void OrbelLogger::Observation::cancel() { registration_.reset(); }

OrbelLogger& OrbelLogger::shared() {
  static OrbelLogger instance("Default");
  return instance;
}

OrbelLogger::OrbelLogger(std::string app) : state_(std::make_shared<State>()) { state_->app = std::move(app); }

OrbelLogger::~OrbelLogger() = default;

// The directory part must go first, or a dot in a folder name would end the result: "a.b/File.cpp"
// gives "File", not "a".
std::string OrbelLogger::reduceCaller(std::string_view caller) {
  return std::string(pieceOf(pieceOf(caller, '/', false), '.', true));
}

void OrbelLogger::log(std::string_view message, Level level, std::string_view caller, std::int64_t line) {
  const std::string reducedCaller = reduceCaller(caller);
  OrbelLogEntry entry(std::string(message), level, reducedCaller, line, std::chrono::system_clock::now());
  // Must be built before the entry is moved into the queued job below.
  const std::string privatePart = withContextEmoji(entry.originalMessage);

  // Held over both the queueing and the write, so that the list and the process log show
  // concurrent calls in the same order.
  std::lock_guard guard(lock);
  platform::async::MainActor::post(
      [state = state_, entry = std::move(entry)]() mutable { state->append(std::move(entry)); });
  // The emoji here comes from the caller's name, while the private part has the one of the
  // message. The location is fitted to 30 UTF-16 units to keep the columns aligned.
  const std::string publicPart = currentQosDescription() + " | " +
                                 fitToUtf16Width(withContextEmoji(reducedCaller) + ":" + std::to_string(line), 30) +
                                 " |";
  kitLogger().log(recordLevel(level), plog::pub(publicPart), " ", plog::priv(privatePart));
}

void OrbelLogger::clearLogs() {
  state_->willChange();
  state_->logs.clear();
}

const std::vector<OrbelLogEntry>& OrbelLogger::logs() const { return state_->logs; }

const std::string& OrbelLogger::app() const { return state_->app; }

void OrbelLogger::setApp(std::string app) {
  state_->willChange();
  state_->app = std::move(app);
}

// Ids count up and are not reused, so a late removal cannot hit a newer observer. Dropping the
// returned observation unregisters at once.
OrbelLogger::Observation OrbelLogger::observeWillChange(std::function<void()> observer) {
  const std::uint64_t id = state_->nextObserverID++;
  state_->observers.emplace(id, std::move(observer));
  auto registration = std::make_shared<Observation::Registration>();
  registration->state = state_;
  registration->id = id;
  return Observation(std::move(registration));
}

}  // namespace kivo::logging_kit
