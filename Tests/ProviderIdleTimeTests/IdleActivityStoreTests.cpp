#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "IdleTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "ProviderIdleTime/IdleActivityStore.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kivo::provider_idle_time;
using namespace kivo::provider_idle_time::testing;
using kivo::platform::json::Json;

std::string contents(const fs::path& file) {
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

struct IdleActivityStoreTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  fs::path directory = kivo::test::makeTempDirectory("idle") / "com.vorlane.kivo.plugin.idle-time";
  std::shared_ptr<IdleActivityStore> store = IdleActivityStore::make(directory);

  template <class T>
  T await(kivo::platform::async::Task<T> task) {
    return kivo::test::await(main, std::move(task));
  }
  std::vector<IdleActivityEvent> eventsSince(const std::string& instant) { return await(store->events(at(instant))); }
};

TEST_F(IdleActivityStoreTest, AppendsInOrderAndFiltersByInstant) {
  EXPECT_TRUE(fs::is_directory(directory));
  const auto first = event("2026-03-02T09:00:00Z");
  await(store->append(first));
  const Json written = Json::parse(contents(directory / "activity.json"));
  ASSERT_TRUE(written.is_array());
  EXPECT_EQ(written.size(), 1u);
  EXPECT_NE(contents(directory / "activity.json").find("\n"), std::string::npos);  // pretty printed

  const auto second = event("2026-03-02T10:00:00Z", IdleActivityKind::fileSave);
  const auto earlier = event("2026-03-01T08:00:00Z");
  await(store->append(second));
  await(store->append(earlier));
  EXPECT_EQ(eventsSince("2026-03-01T00:00:00Z"), (std::vector<IdleActivityEvent>{first, second, earlier}));
  EXPECT_EQ(eventsSince("2026-03-02T10:00:00Z"), std::vector<IdleActivityEvent>{second});  // at the instant

  await(store->prune(at("2026-03-02T09:00:00Z")));
  EXPECT_EQ(eventsSince("2000-01-01T00:00:00Z"), (std::vector<IdleActivityEvent>{first, second}));
}

TEST_F(IdleActivityStoreTest, TimestampsKeepWholeSeconds) {
  await(store->append(IdleActivityEvent{kivo::platform::foundation::UUID::random(), at("2026-03-02T09:41:07Z") + 0.9,
                                        IdleActivityKind::editorInput}));
  EXPECT_EQ(eventsSince("2026-03-02T00:00:00Z").at(0).timestamp, at("2026-03-02T09:41:07Z"));
}

TEST_F(IdleActivityStoreTest, PruningWithoutALogWritesAnEmptyOne) {
  await(store->prune(at("2026-03-02T00:00:00Z")));
  EXPECT_EQ(Json::parse(contents(directory / "activity.json")), Json::array());
}

TEST_F(IdleActivityStoreTest, AnUnreadableLogIsMovedAsideWholeAndStartedAfresh) {
  const std::string unknownKind =
      R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"fileSave","timestamp":"2026-03-02T09:00:00Z"},
          {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E60","kind":"typing","timestamp":"2026-03-02T10:00:00Z"}])";
  std::ofstream(directory / "activity.json") << unknownKind;
  EXPECT_TRUE(eventsSince("2000-01-01T00:00:00Z").empty());
  EXPECT_FALSE(fs::exists(directory / "activity.json"));
  EXPECT_EQ(contents(directory / "activity.corrupt.json"), unknownKind);

  const auto fresh = event("2026-03-03T09:00:00Z");
  await(store->append(fresh));
  EXPECT_EQ(eventsSince("2000-01-01T00:00:00Z"), std::vector<IdleActivityEvent>{fresh});

  // A second unreadable log replaces the first copy.
  std::ofstream(directory / "activity.json") << "not json";
  await(store->append(fresh));
  EXPECT_EQ(contents(directory / "activity.corrupt.json"), "not json");
  EXPECT_EQ(eventsSince("2000-01-01T00:00:00Z"), std::vector<IdleActivityEvent>{fresh});
}

TEST_F(IdleActivityStoreTest, SnapshotsAreSavedLoadedAndMovedAsideWhenUnreadable) {
  EXPECT_EQ(await(store->loadSnapshot()), std::nullopt);
  EXPECT_FALSE(fs::exists(directory / "snapshot.json"));

  const IdleInferenceSnapshot snapshot{RestWindow{0, 480, 0.7, RestWindowSource::weekend, at("2026-03-07T12:00:00Z")},
                                       1, 2, at("2026-03-05T23:00:00Z"), std::vector<double>(48, 1.0),
                                       ConfidenceBreakdown{0.5, 1, 1}};
  await(store->saveSnapshot(snapshot));
  EXPECT_EQ(await(store->loadSnapshot()), snapshot);
  const std::string saved = contents(directory / "snapshot.json");

  // A score that is not a number cannot be written: the call fails and the file stays as it was.
  IdleInferenceSnapshot broken = snapshot;
  broken.bucketScores[3] = std::numeric_limits<double>::infinity();
  EXPECT_THROW(await(store->saveSnapshot(broken)), kivo::platform::json::JsonError);
  EXPECT_EQ(contents(directory / "snapshot.json"), saved);

  std::ofstream(directory / "snapshot.json") << R"({"eventCount": 1})";
  EXPECT_EQ(await(store->loadSnapshot()), std::nullopt);
  EXPECT_EQ(contents(directory / "snapshot.corrupt.json"), R"({"eventCount": 1})");
  EXPECT_FALSE(fs::exists(directory / "snapshot.json"));
}

TEST_F(IdleActivityStoreTest, WritesFailWhenTheDirectoryCannotBeMade) {
  const fs::path blocked = kivo::test::makeTempDirectory("idle-blocked") / "file";
  std::ofstream(blocked) << "x";
  const auto unusable = IdleActivityStore::make(blocked / "idle");
  EXPECT_THROW(await(unusable->append(event("2026-03-02T09:00:00Z"))), fs::filesystem_error);
  EXPECT_TRUE(await(unusable->events(at("2000-01-01T00:00:00Z"))).empty());
}

TEST_F(IdleActivityStoreTest, WithoutADirectoryTheFilesLieInThePrivateTemporaryDirectory) {
  const auto fallback = IdleActivityStore::make(std::nullopt);
  EXPECT_EQ(fallback->directoryURL(), kivo::platform::paths::temporaryDirectory() / "ProviderIdleTime");
  EXPECT_EQ(fallback->eventsURL(), fallback->directoryURL() / "activity.json");
  EXPECT_EQ(fallback->snapshotURL(), fallback->directoryURL() / "snapshot.json");
}

}  // namespace
