#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "IdleTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/LogSink.hpp"
#include "ProviderIdleTime/DefaultIdleTimeProviding.hpp"
#include "ProviderIdleTime/IdleTimeService.hpp"
#include "ProviderIdleTime/IdleTimeSnapshotChangeCenter.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kivo::provider_idle_time;
using namespace kivo::provider_idle_time::testing;
using kivo::platform::foundation::Calendar;
using kivo::platform::foundation::Date;
using kivo::platform::json::Json;

constexpr double hour = 3600;

struct IdleTimeServiceTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  fs::path directory = kivo::test::makeTempDirectory("idle-service") / "com.vorlane.kivo.plugin.idle-time";
  std::shared_ptr<IdleActivityStore> store = IdleActivityStore::make(directory);
  std::shared_ptr<IdleTimeService> service = IdleTimeService::make(store, RestWindowInferencer(Calendar::utc()),
                                                                   Calendar::utc());
  std::atomic<int> notifications{0};
  std::shared_ptr<IdleTimeProvidingObserverHandle> observation =
      service->observe([this](IdleTimeProvidingEvent) { ++notifications; });
  std::mutex logLock;
  std::vector<std::string> errors;
  kivo::platform::log::SinkToken logSink = kivo::platform::log::addSink([this](const kivo::platform::log::Record& record) {
    if (record.subsystem != "com.vorlane.kivo.provider-idle-time") return;
    std::lock_guard guard(logLock);
    errors.push_back(record.category + ": " + record.text);
  });

  ~IdleTimeServiceTest() override { observation->cancel(); }

  template <class T>
  T await(kivo::platform::async::Task<T> task) {
    return kivo::test::await(main, std::move(task));
  }
  void record(IdleActivityKind kind, Date instant) { await(service->record(kind, instant)); }
  std::vector<IdleActivityEvent> logged() { return await(store->events(at("2000-01-01T00:00:00Z"))); }
  void writeSnapshotFile(const IdleInferenceSnapshot& snapshot) {
    std::ofstream(directory / "snapshot.json") << kivo::platform::json::dump(Json(snapshot));
  }
  // Puts a file where the store's directory is, so that every write fails.
  void blockDirectory() {
    fs::remove_all(directory);
    std::ofstream(directory) << "in the way";
  }
};

TEST_F(IdleTimeServiceTest, RepeatsOfAKindWithinItsIntervalAreDropped) {
  const Date t = at("2026-03-04T10:00:00Z");
  struct Step {
    IdleActivityKind kind;
    double offset;
    bool recorded;
  };
  const Step steps[] = {
      {IdleActivityKind::fileSave, 0, true},
      {IdleActivityKind::fileSave, 29, false},
      {IdleActivityKind::fileSave, 30, true},
      {IdleActivityKind::fileSave, 10, false},  // earlier than the last one recorded
      {IdleActivityKind::editorInput, 31, true},
      {IdleActivityKind::agentMessageSent, 40, true},
      {IdleActivityKind::agentMessageSent, 54.9, false},
      {IdleActivityKind::agentMessageSent, 55, true},
  };
  std::size_t expected = 0;
  for (const auto& step : steps) {
    record(step.kind, t + step.offset);
    if (step.recorded) ++expected;
    EXPECT_EQ(logged().size(), expected) << toString(step.kind) << " at +" << step.offset;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(IdleTimeServiceTest, ActivityRefreshesTheSnapshotAtMostEveryTenMinutesOfEventTime) {
  const Date t = at("2026-03-04T10:00:00Z");
  record(IdleActivityKind::editorInput, t);
  EXPECT_EQ(notifications, 1);
  const auto first = await(store->loadSnapshot());
  ASSERT_TRUE(first && first->restWindow);
  EXPECT_EQ(first->restWindow->generatedAt, t);
  EXPECT_EQ(first->eventCount, 1);

  record(IdleActivityKind::fileSave, t + 599);
  EXPECT_EQ(logged().size(), 2u);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(await(store->loadSnapshot()), first);

  record(IdleActivityKind::projectChanged, t + 600);
  EXPECT_EQ(notifications, 2);
  const auto second = await(store->loadSnapshot());
  EXPECT_EQ(second->restWindow->generatedAt, t + 600);
  EXPECT_EQ(second->eventCount, 3);

  // The log keeps 35 days before each recorded event.
  await(store->append(IdleActivityEvent{kivo::platform::foundation::UUID::random(), t - 36 * 24 * hour,
                                        IdleActivityKind::editorInput}));
  record(IdleActivityKind::editorInput, t + 700);
  EXPECT_EQ(logged().size(), 4u);
}

TEST_F(IdleTimeServiceTest, FirstUseSavesAndAnnouncesTheDefaultNight) {
  const Date now = at("2026-03-04T12:00:00Z");
  const IdleInferenceSnapshot snapshot = await(service->snapshot(now));
  ASSERT_TRUE(snapshot.restWindow);
  EXPECT_EQ(*snapshot.restWindow, (RestWindow{1350, 450, 0, RestWindowSource::defaultFallback, now}));
  EXPECT_EQ(await(store->loadSnapshot()), snapshot);
  EXPECT_EQ(notifications, 1);
}

TEST_F(IdleTimeServiceTest, SnapshotsAreServedFromMemoryForSixHours) {
  const Date t = at("2026-03-04T10:00:00Z");
  record(IdleActivityKind::editorInput, t);
  const auto cached = await(store->loadSnapshot()).value();

  // Whatever the file says, a cache younger than six hours is the answer.
  IdleInferenceSnapshot other = cached;
  other.eventCount = 99;
  writeSnapshotFile(other);
  EXPECT_EQ(await(service->snapshot(t + 6 * hour - 60)), cached);

  // At six hours the file is consulted; no fresher there, so a forced refresh runs.
  writeSnapshotFile(cached);
  const auto refreshed = await(service->snapshot(t + 6 * hour));
  EXPECT_EQ(refreshed.restWindow->generatedAt, t + 6 * hour);
  EXPECT_EQ(notifications, 2);

  // A fresh snapshot on disk is taken as it is.
  IdleInferenceSnapshot onDisk = cached;
  onDisk.restWindow->generatedAt = t + 12 * hour;
  onDisk.eventCount = 7;
  writeSnapshotFile(onDisk);
  EXPECT_EQ(await(service->snapshot(t + 13 * hour)), onDisk);
  EXPECT_EQ(notifications, 2);
}

TEST_F(IdleTimeServiceTest, AFailedSaveKeepsTheStaleSnapshotOrGivesTheDefaultUnsaved) {
  const Date t = at("2026-03-04T10:00:00Z");
  record(IdleActivityKind::editorInput, t);
  const auto cached = await(store->loadSnapshot()).value();
  blockDirectory();
  EXPECT_EQ(await(service->snapshot(t + 7 * hour)), cached);
  EXPECT_EQ(notifications, 1);

  // Appending fails: logged once; the kind's time was set all the same, so a repeat is dropped.
  record(IdleActivityKind::fileSave, t + 8 * hour);
  record(IdleActivityKind::fileSave, t + 8 * hour + 5);
  {
    std::lock_guard guard(logLock);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "IdleTimeService: IdleTimeService failed to refresh snapshot: <private>");
    EXPECT_EQ(errors[1], "IdleTimeService: IdleTimeService failed to record activity: <private>");
  }

  const auto fresh = IdleTimeService::make(store, RestWindowInferencer(Calendar::utc()), Calendar::utc());
  const auto fallback = await(fresh->snapshot(t));
  EXPECT_EQ(fallback.restWindow->source, RestWindowSource::defaultFallback);
  EXPECT_TRUE(fs::is_regular_file(directory));
  EXPECT_EQ(notifications, 1);
}

TEST_F(IdleTimeServiceTest, PredictionsRestOnATrustedWindowAndItsTwoEnds) {
  const Date evening = at("2026-03-04T23:00:00Z");
  const auto withWindow = [&](double confidence, RestWindowSource source) {
    writeSnapshotFile(IdleInferenceSnapshot{RestWindow{1350, 510, confidence, source, evening}, 3, 42, std::nullopt,
                                            std::vector<double>(48, 0.0), ConfidenceBreakdown{0.5, 1, 0.75}});
    return IdleTimeService::make(store, RestWindowInferencer(Calendar::utc()), Calendar::utc());
  };
  const auto trusted = withWindow(0.7, RestWindowSource::weekday);
  struct Case {
    double duration;
    bool likely;
  };
  for (const auto& [duration, likely] : {Case{9.5 * hour, true}, Case{9.5 * hour + 0.001, false},
                                          Case{25 * hour, true}, Case{0, false}, Case{-1, false}}) {
    const IdlePrediction prediction = await(trusted->predict(duration, evening));
    EXPECT_EQ(prediction.isLikelyIdle, likely) << duration;
    EXPECT_EQ(prediction.confidence, 0.7);
    EXPECT_EQ(prediction.checkedAt, evening);
    EXPECT_EQ(prediction.duration, duration);
    EXPECT_EQ(prediction.restWindow->endMinuteOfDay, 510);
  }
  EXPECT_FALSE(await(trusted->predict(hour, at("2026-03-04T21:00:00Z"))).isLikelyIdle);

  const IdlePrediction doubtful = await(withWindow(0.69, RestWindowSource::weekday)->predict(hour, evening));
  EXPECT_FALSE(doubtful.isLikelyIdle);
  EXPECT_EQ(doubtful.confidence, 0.69);
  const IdlePrediction fallback = await(withWindow(0.9, RestWindowSource::defaultFallback)->predict(hour, evening));
  EXPECT_FALSE(fallback.isLikelyIdle);
}

TEST_F(IdleTimeServiceTest, ACancelledObservationHearsNothingMore) {
  std::atomic<int> heard{0};
  auto handle = service->observe([&](IdleTimeProvidingEvent) { ++heard; });
  record(IdleActivityKind::editorInput, at("2026-03-04T10:00:00Z"));
  EXPECT_EQ(heard, 1);
  handle->cancel();
  handle->cancel();
  record(IdleActivityKind::editorInput, at("2026-03-04T11:00:00Z"));
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(notifications, 2);
}

TEST(DefaultIdleTimeProvidingTest, RemembersOnlyTheLastActivity) {
  kivo::platform::async::ScopedMainActor main;
  auto service = std::make_shared<DefaultIdleTimeProviding>();
  bool heard = false;
  auto handle = service->observe([&](IdleTimeProvidingEvent) { heard = true; });
  EXPECT_NE(std::dynamic_pointer_cast<NoopIdleTimeProvidingObserverHandle>(handle), nullptr);
  const Date t = at("2026-03-04T10:00:00Z");
  kivo::test::await(main, service->record(IdleActivityKind::fileSave, t));
  kivo::test::await(main, service->record(IdleActivityKind::fileSave, t + 1));  // no suppression
  const IdleInferenceSnapshot snapshot = kivo::test::await(main, service->snapshot(t + 5));
  EXPECT_EQ(snapshot, (IdleInferenceSnapshot{std::nullopt, 0, 0, t + 1, {}, ConfidenceBreakdown::zero}));
  EXPECT_EQ(kivo::test::await(main, service->predict(hour, t)), (IdlePrediction{t, hour, false, 0, std::nullopt}));
  handle->cancel();
  EXPECT_FALSE(heard);

  // The conveniences use the current time.
  const Date before = Date::now();
  const IdlePrediction now = kivo::test::await(main, service->predict(60));
  EXPECT_GE(now.checkedAt, before);
  EXPECT_LE(now.checkedAt, Date::now());
  kivo::test::await(main, service->record(IdleActivityKind::editorInput));
  EXPECT_GE(kivo::test::await(main, service->snapshot()).lastActivityAt.value(), before);
}

TEST(IdleTimeSnapshotChangeCenterTest, NotifiesTheCallbacksRegisteredWhenItStarts) {
  const auto center = IdleTimeSnapshotChangeCenter::make();
  center->notify();  // nobody to tell

  std::vector<std::string> calls;
  std::shared_ptr<IdleTimeSnapshotChangeHandle> self;
  std::shared_ptr<IdleTimeSnapshotChangeHandle> late;
  self = center->observe([&] {
    calls.push_back("self");
    self->cancel();  // cancels itself while being notified
    if (!late) late = center->observe([&] { calls.push_back("late"); });
  });
  auto other = center->observe([&] { calls.push_back("other"); });
  {
    // Released without cancel: still registered.
    center->observe([&] { calls.push_back("released"); });
  }
  center->notify();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"other", "released", "self"}));

  calls.clear();
  other->cancel();
  other->cancel();
  center->notify();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"late", "released"}));
}

}  // namespace
