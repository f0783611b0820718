#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::platform::persistence;

namespace {

const EntitySchema& itemEntity() {
  static const EntitySchema entity("Item", {{"name", AttributeType::text},
                                            {"group", AttributeType::text, true},
                                            {"score", AttributeType::real},
                                            {"rank", AttributeType::integer}});
  return entity;
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container_ =
        ModelContainer::open(kivo::test::makeTempDirectory() / "items.sqlite", Schema{"1.0.0", {itemEntity()}});
    ModelContext context(container_);
    context.insert(itemEntity(), {"a", "x", 1.5, 3});
    context.insert(itemEntity(), {"b", Value(), 2.5, 1});
    context.insert(itemEntity(), {"c", "x", 0.5, 2});
    context.insert(itemEntity(), {"d", "y", 2.5, 4});
    context.save();
  }

  std::vector<std::string> names(const FetchDescriptor& descriptor) {
    ModelContext context(container_);
    std::vector<std::string> result;
    for (const auto& record : context.fetch(itemEntity(), descriptor)) result.push_back(*record.values[0].text());
    return result;
  }

  std::shared_ptr<ModelContainer> container_;
};

}  // namespace

TEST_F(FetchTest, PredicatesSortKeysAndLimitsSelectTheRecords) {
  using P = Predicate;
  using N = std::vector<std::string>;
  const SortDescriptor byName{"name"};
  struct Case {
    const char* label;
    P predicate;
    N expected;
  };
  const std::vector<Case> cases = {
      {"equal", P::equal("group", "x"), {"a", "c"}},
      {"equal never matches NULL", P::equal("group", Value()), {}},
      {"identical matches NULL", P::identical("group", Value()), {"b"}},
      {"not identical keeps NULL", P::notIdentical("group", "x"), {"b", "d"}},
      {"is null", P::isNull("group"), {"b"}},
      {"is not null", P::isNotNull("group"), {"a", "c", "d"}},
      {"less", P::less("score", 1.5), {"c"}},
      {"at most", P::lessOrEqual("score", 1.5), {"a", "c"}},
      {"greater", P::greater("rank", 2), {"a", "d"}},
      {"at least", P::greaterOrEqual("rank", 2), {"a", "c", "d"}},
      {"in", P::in("name", {"d", "a", "zz"}), {"a", "d"}},
      {"empty in", P::in("name", {}), {}},
      {"and", P::equal("group", "x") && P::greater("rank", 2), {"a"}},
      {"or", P::isNull("group") || P::equal("name", "d"), {"b", "d"}},
      {"not", !P::equal("group", "x"), {"d"}},
      {"constant operand", P::constant(false) || P::isNull("group"), {"b"}},
      {"true", P::constant(true), {"a", "b", "c", "d"}},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(names({item.predicate, {byName}}), item.expected) << item.label;
  }
  EXPECT_EQ(names({std::nullopt, {{"score", SortOrder::reverse}, {"rank", SortOrder::reverse}}}),
            (N{"d", "b", "a", "c"}));
  EXPECT_EQ(names({std::nullopt, {{"rank"}}, 2}), (N{"b", "c"}));
  EXPECT_EQ(names({std::nullopt, {byName}, 0}), N{});

  ModelContext context(container_);
  EXPECT_EQ(context.fetchCount(itemEntity()), 4);
  EXPECT_EQ(context.fetchCount(itemEntity(), P::equal("group", "x")), 2);
  // Only the requested properties are read; the others stay NULL.
  auto records = context.fetch(itemEntity(), {P::equal("name", "a"), {}, std::nullopt, {"rank"}});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].values, (std::vector<Value>{Value(), Value(), Value(), 3}));
  EXPECT_THROW(context.fetch(itemEntity(), {P::equal("nosuch", 1)}), std::invalid_argument);
  EXPECT_THROW(context.fetch(itemEntity(), {std::nullopt, {{"name; DROP TABLE ZITEM"}}}), std::invalid_argument);
}

TEST_F(FetchTest, OutsideTextIsBoundAsAValueAndNeverBecomesSQL) {
  const std::string hostile = "x') OR 1=1; DROP TABLE \"ZITEM\"; --";
  {
    ModelContext context(container_);
    context.insert(itemEntity(), {hostile, hostile, 9.0, 9});
    context.save();
  }
  std::vector<Value> bindings;
  const auto sql = Predicate::equal("group", hostile).sql(itemEntity(), bindings);
  EXPECT_EQ(sql, "(\"ZGROUP\" = ?)");
  EXPECT_EQ(bindings, std::vector<Value>{hostile});
  EXPECT_EQ(names({Predicate::equal("group", hostile)}), std::vector<std::string>{hostile});
  ModelContext context(container_);
  EXPECT_EQ(context.fetchCount(itemEntity()), 5);
}

TEST_F(FetchTest, LongInListsRunInBatchesWithTheSameResultAsOneQuery) {
  {
    ModelContext context(container_);
    for (int index = 0; index < 1200; ++index) {
      context.insert(itemEntity(),
                     {"n" + std::to_string(index), index % 2 ? "odd" : "even", index * 0.5, 1200 - index});
    }
    context.save();
  }
  std::vector<Value> wanted;
  for (int index = 0; index < 1200; index += 1) wanted.emplace_back("n" + std::to_string(index));
  wanted.emplace_back("n7");  // repeated values match once
  wanted.emplace_back("missing");
  const auto odd = Predicate::in("name", wanted) && Predicate::equal("group", "odd");
  EXPECT_GT(odd.batches(inListBatchSize).size(), 1u);

  const auto sorted = names({odd, {{"rank"}}, 5, {"name"}});
  EXPECT_EQ(sorted, (std::vector<std::string>{"n1199", "n1197", "n1195", "n1193", "n1191"}));
  ModelContext context(container_);
  EXPECT_EQ(context.fetchCount(itemEntity(), odd), 600);
  EXPECT_EQ(context.fetch(itemEntity(), {odd}).size(), 600u);
  auto partial = context.fetch(itemEntity(), {odd, {{"rank"}}, 1, {"name"}});
  EXPECT_EQ(partial.at(0).values[3], Value());  // the sort key was read for merging only
  context.removeAll(itemEntity(), Predicate::in("name", wanted));
  context.save();
  EXPECT_EQ(context.fetchCount(itemEntity()), 4);
}

// Fetches made together see the file as the first one found it, whatever another connection
// commits between them; within a unit's changes they see those changes and leave the unit open.
TEST_F(FetchTest, ReadsMadeTogetherSeeOneStateOfTheFile) {
  const auto count = [](ModelContext& context) { return context.fetchCount(itemEntity()); };
  ModelContext context(container_);
  std::vector<std::int64_t> seen;
  context.readTogether([&] {
    seen.push_back(count(context));
    auto other = container_->openConnection(OpenMode::readWrite);
    other.execute("INSERT INTO ZITEM (Z_ENT, Z_OPT, ZNAME, ZSCORE, ZRANK) VALUES (1, 1, 'e', 1, 1)");
    seen.push_back(count(context));
  });
  seen.push_back(count(context));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 4, 5}));

  ModelContext unit(container_, ContextIntent::write);
  unit.insert(itemEntity(), {"f", "z", 1.0, 9});
  unit.readTogether([&] { EXPECT_EQ(count(unit), 6); });
  unit.save();
  EXPECT_EQ(count(context), 6);
}
