#include <gtest/gtest.h>

#include "Platform/Foundation/Calendar.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "StoreTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::plugin_conversation_manager;
namespace persistence = kivo::platform::persistence;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_conversation::ConversationSummary;
using kivo::test::at1970;
using kivo::test::onStore;
using kivo::test::uuid;

namespace {

class ConversationStoreQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = kivo::test::makeTempDirectory() / "store";
    store_ = ConversationStore::open(directory_);
  }

  // A stored row as it is, without any writer's rules.
  void put(ConversationModel model) {
    onStore(*store_, [&](ConversationStore& store) {
      persistence::ModelContext context(store.container());
      model.insert(context);
      context.save();
    });
  }

  // A conversation with its last activity at `seconds` (since 1970).
  void put(int n, double seconds, std::optional<int> parent = std::nullopt,
           std::optional<std::string> projectPath = std::nullopt, std::string title = "t") {
    ConversationModel model(uuid(n).uuidString(), std::move(title), "", seconds, seconds, seconds, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::move(projectPath), parent ? std::optional(uuid(*parent).uuidString()) : std::nullopt);
    put(std::move(model));
  }

  template <class F>
  auto on(F function) {
    return onStore(*store_, function);
  }

  std::vector<UUID> page(int limit, const std::optional<ConversationSummary>& after, bool children) {
    std::vector<UUID> ids;
    for (const auto& summary : on([&](ConversationStore& s) {
           return s.fetchPage(limit, after ? std::optional(after->lastMessageAt) : std::nullopt,
                              after ? std::optional(after->id) : std::nullopt, children);
         })) {
      ids.push_back(summary.id);
    }
    return ids;
  }

  std::optional<std::string> storedParent(int n) {
    auto connection =
        persistence::Connection::open(directory_ / "conversations.sqlite", {persistence::OpenMode::readOnly});
    auto statement = connection.prepare("SELECT ZPARENTCONVERSATIONID FROM ZCONVERSATIONMODEL WHERE ZID = ?");
    statement.bind(1, uuid(n).uuidString());
    statement.step();
    return statement.column(0).text();
  }

  std::filesystem::path directory_;
  std::shared_ptr<ConversationStore> store_;
};

using IDs = std::vector<UUID>;

}  // namespace

TEST_F(ConversationStoreQueryTest, PagesRunNewestFirstFromACursorWithAndWithoutChildren) {
  put(1, 10);
  put(2, 20);
  put(3, 30);
  put(4, 25, 3);
  EXPECT_EQ(page(2, std::nullopt, false), (IDs{uuid(3), uuid(2)}));
  const auto second = on([](ConversationStore& s) { return s.fetchSummary(uuid(2)); });
  EXPECT_EQ(page(2, second, false), (IDs{uuid(1)}));
  EXPECT_EQ(page(2, std::nullopt, true), (IDs{uuid(3), uuid(4)}));
  EXPECT_EQ(page(0, std::nullopt, true), IDs{});
  // Only a complete cursor counts.
  EXPECT_EQ(on([](ConversationStore& s) { return s.fetchPage(1, at1970(25), std::nullopt, false); }).at(0).id, uuid(3));
}

TEST_F(ConversationStoreQueryTest, ConversationsWithEqualKeysAreNeitherSkippedNorRepeatedAcrossPages) {
  // These two ids share the twenty hash bits of the key: at one time their keys are equal.
  ASSERT_EQ(ConversationModel::makeSortKey(uuid(1969).uuidString(), 50),
            ConversationModel::makeSortKey(uuid(4302).uuidString(), 50));
  put(1969, 50);
  put(4302, 50);
  put(1, 10);
  IDs seen;
  std::optional<ConversationSummary> cursor;
  for (int step = 0; step < 4; ++step) {
    auto summaries = on([&](ConversationStore& s) {
      return s.fetchPage(1, cursor ? std::optional(cursor->lastMessageAt) : std::nullopt,
                         cursor ? std::optional(cursor->id) : std::nullopt, true);
    });
    if (summaries.empty()) break;
    seen.push_back(summaries[0].id);
    cursor = summaries[0];
  }
  EXPECT_EQ(seen, (IDs{uuid(4302), uuid(1969), uuid(1)}));
}

TEST_F(ConversationStoreQueryTest, RepairsFillMissingKeysAndTurnEmptyParentsIntoTopLevelConversations) {
  put(1, 10);
  put(3, 30);
  ConversationModel unkeyed(uuid(2).uuidString(), "t", "", 20, 20, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "");
  unkeyed.sortKey = 0;
  put(unkeyed);
  EXPECT_EQ(on([](ConversationStore& s) { return s.fetchPage(0, std::nullopt, std::nullopt, false); }).size(), 0u);
  EXPECT_EQ(storedParent(2), "");  // a page of 0 repairs nothing

  EXPECT_EQ(page(3, std::nullopt, false), (IDs{uuid(3), uuid(2), uuid(1)}));
  EXPECT_EQ(storedParent(2), std::nullopt);
  const auto stored = on([](ConversationStore& s) {
    persistence::ModelContext context(s.container());
    return ConversationModel::fetch(context, {persistence::Predicate::equal("id", uuid(2).uuidString())}).at(0);
  });
  EXPECT_EQ(stored.sortKey, ConversationModel::makeSortKey(uuid(2).uuidString(), 20));
}

TEST_F(ConversationStoreQueryTest, CountsProjectsIdentifiersAndProjectPages) {
  put(1, 10, std::nullopt, "/a");
  put(2, 20, std::nullopt, "/a");
  put(3, 30, std::nullopt, "/b");
  put(4, 40);
  put(5, 50, 1, "/c");
  ConversationModel strange("conversation-6", "t", "", 60, 60, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/a", std::nullopt);
  put(strange);

  EXPECT_EQ(on([](ConversationStore& s) { return s.countByProject(std::nullopt, true); }), 6);
  EXPECT_EQ(on([](ConversationStore& s) { return s.countByProject(std::nullopt, false); }), 5);
  EXPECT_EQ(on([](ConversationStore& s) { return s.countByProject("/c", false); }), 0);
  EXPECT_EQ(on([](ConversationStore& s) { return s.countByProject("/c", true); }), 1);
  EXPECT_EQ(on([](ConversationStore& s) { return s.distinctProjectCount(); }), 2);

  // Identifiers of a project come as stored, most recently updated first, a non-UUID one too.
  EXPECT_EQ(on([](ConversationStore& s) { return s.conversationIDs("/a", std::nullopt); }),
            (std::vector<std::string>{"conversation-6", uuid(2).uuidString(), uuid(1).uuidString()}));
  EXPECT_EQ(on([](ConversationStore& s) { return s.conversationIDs("/a", at1970(20)); }),
            (std::vector<std::string>{"conversation-6", uuid(2).uuidString()}));
  // …but a page leaves it out, and a page without a project holds the conversations without one.
  auto projectPage = [&](std::optional<std::string> path) {
    IDs ids;
    for (const auto& s : on([&](ConversationStore& store) {
           return store.fetchProjectPage(10, std::nullopt, std::nullopt, true, path);
         })) {
      ids.push_back(s.id);
    }
    return ids;
  };
  EXPECT_EQ(projectPage("/a"), (IDs{uuid(2), uuid(1)}));
  EXPECT_EQ(projectPage(std::nullopt), (IDs{uuid(4)}));
  // Outside text is a value, never SQL.
  EXPECT_EQ(projectPage("/a' OR '1'='1"), IDs{});
}

TEST_F(ConversationStoreQueryTest, ExpiredUntitledAndSingleConversations) {
  put(1, 10, std::nullopt, "/a", "");
  put(2, 20, std::nullopt, std::nullopt, " ");
  put(3, 30, 1, "/a", "");
  put(4, 40, std::nullopt, "/a");
  EXPECT_EQ(on([](ConversationStore& s) { return s.expiredConversations(at1970(30), std::nullopt, false); }),
            (IDs{uuid(1), uuid(2)}));
  EXPECT_EQ(on([](ConversationStore& s) { return s.expiredConversations(at1970(31), "/a", true); }),
            (IDs{uuid(1), uuid(3)}));
  EXPECT_EQ(on([](ConversationStore& s) { return s.expiredConversationCount(at1970(31), "/a", false); }), 1);
  EXPECT_EQ(on([](ConversationStore& s) { return s.untitledConversations(10); }), (IDs{uuid(1)}));
  EXPECT_EQ(on([](ConversationStore& s) { return s.untitledConversations(0); }), IDs{});

  kivo::test::StoreLogCapture log;
  EXPECT_EQ(on([](ConversationStore& s) { return s.fetchSummary(uuid(99)); }), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ConversationStoreQueryTest, DescendantsOfEveryDepthInTheOrderTheyAreFoundAndCyclesEnd) {
  put(3, 30, 2);  // Z, a child of Y, comes before Y
  put(2, 20, 1);  // Y, a child of X
  put(9, 90);
  put(5, 50, 6);  // two conversations that name each other
  put(6, 60, 5);
  EXPECT_EQ(on([](ConversationStore& s) { return s.descendantConversationIDs(uuid(1)); }),
            (IDs{uuid(1), uuid(2), uuid(3)}));
  EXPECT_EQ(on([](ConversationStore& s) { return s.descendantConversationIDs(uuid(5)); }), (IDs{uuid(5), uuid(6)}));
}

TEST_F(ConversationStoreQueryTest, TheDailySeriesCoversTheDaysEndingTodayFromTheLedger) {
  kivo::test::ScopedTimeZone zone("EST+5");
  const Date now = Date::now();
  const auto calendar = kivo::platform::foundation::Calendar::current();
  const Date today = *calendar.startOfDay(now);
  on([&](ConversationStore& s) {
    s.recordLedgerIncrement(now, std::nullopt, std::nullopt);
    s.recordLedgerIncrement(now, "/a", std::nullopt);
    s.recordLedgerIncrement(now, std::nullopt, uuid(1));
    s.recordLedgerIncrement(*calendar.startOfDay(now, -13) + 3600, std::nullopt, std::nullopt);
    s.recordLedgerIncrement(*calendar.startOfDay(now, -14) + 3600, std::nullopt, std::nullopt);
  });
  const auto series = on([&](ConversationStore& s) { return s.dailyCountSeries(14, std::nullopt, false, now); });
  ASSERT_EQ(series.points.size(), 14u);
  EXPECT_EQ(series.points.front().day, *calendar.startOfDay(now, -13));
  EXPECT_EQ(series.points.front().count, 1);
  EXPECT_EQ(series.points.back().day, today);
  EXPECT_EQ(series.points.back().count, 2);
  EXPECT_EQ(series.points[5].count, 0);
  EXPECT_EQ(on([&](ConversationStore& s) { return s.dailyCountSeries(1, "/a", false, now); }).points.at(0).count, 1);
  EXPECT_EQ(on([&](ConversationStore& s) { return s.dailyCountSeries(1, std::nullopt, true, now); }).points.at(0).count,
            3);
  EXPECT_TRUE(on([&](ConversationStore& s) { return s.dailyCountSeries(0, std::nullopt, true, now); }).points.empty());
}
