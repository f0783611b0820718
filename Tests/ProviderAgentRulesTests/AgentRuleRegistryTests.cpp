/*
 * Checks an in-memory registry of agent rules and the JSON form of a single rule. The registry
 * tests register stub contributors, then compare the flat rule list with the groups kept per
 * contributor and count what observers hear. Each stub writes its own id into the content of its
 * rules, which shows whose rule survived when two share an id. The JSON test uses no registry and
 * breaks one field at a time.
 */
#include <gtest/gtest.h>

#include "Platform/Json/Json.hpp"
#include "ProviderAgentRules/DefaultAgentRuleProvider.hpp"

namespace kivo::provider_agent_rules {
namespace {

using IDs = std::vector<std::string>;

// Holds a rule list built once in the constructor and hands out copies, so what a contributor
// offers cannot change during a test.
class FixedContributor final : public AgentRuleContributing {
 public:
  FixedContributor(std::string id, IDs ruleIDs) : id_(std::move(id)) {
    // Reads the member id_ and not the parameter id, which has already been moved from at this
    // point. For contributor "a" the content becomes "from a".
    for (auto& ruleID : ruleIDs) rules_.push_back({ruleID, "T", "D", "from " + id_, "1"});
  }
  std::string id() const override { return id_; }
  std::vector<AgentRuleDefinition> rules() const override { return rules_; }

 private:
  std::string id_;
  std::vector<AgentRuleDefinition> rules_;
};

std::shared_ptr<AgentRuleContributing> contributor(std::string id, IDs ruleIDs) {
  return std::make_shared<FixedContributor>(std::move(id), std::move(ruleIDs));
}

// Joins id and content with "<", so rule "style" of contributor "a" reads "style<from a". One list
// comparison then covers order, exact id and origin.
IDs contentsOf(const std::vector<AgentRuleDefinition>& rules) {
  IDs result;
  for (const auto& rule : rules) result.push_back(rule.id + "<" + rule.content);
  return result;
}

TEST(AgentRuleRegistry, KeepsTheFirstContributorOfAnIdAndTellsObserversOnlyOfRealChanges) {
  DefaultAgentRuleProvider provider;
  EXPECT_TRUE(provider.contributors().empty());
  EXPECT_TRUE(provider.allRules().empty());
  EXPECT_TRUE(provider.rulesByContributor().empty());
  EXPECT_FALSE(provider.hasContributor(""));

  IDs heard;
  // The handles are kept because the test ends the two observers in different ways further down,
  // one by cancel and one by dropping its handle.
  auto first = provider.addObserver([&](AgentRuleProvidingEvent) { heard.push_back("first"); });
  auto second = provider.addObserver([&](AgentRuleProvidingEvent) { heard.push_back("second"); });
  const auto original = contributor("a", {"x"});
  provider.registerContributor(original);
  // Same id but another object: it is dropped without a notice, so heard keeps just the two
  // entries from the first registration. The comparison of shared pointers below proves that the
  // original object stayed.
  provider.registerContributor(contributor("a", {"y"}));
  EXPECT_EQ(provider.contributors(), (std::vector<std::shared_ptr<AgentRuleContributing>>{original}));
  EXPECT_EQ(heard, (IDs{"first", "second"}));

  // Both observers are still attached here, so a notice for an unknown id would push the count
  // checked below past two.
  provider.unregisterContributor("missing");
  first->cancel();
  first->cancel();
  second.reset();
  provider.registerContributor(contributor("b", {}));
  provider.unregisterContributor("a");
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_FALSE(provider.hasContributor("a"));
  EXPECT_TRUE(provider.hasContributor("b"));
}

TEST(AgentRuleRegistry, AllRulesTakeEachExactIdOnceWhileTheGroupsKeepDuplicates) {
  DefaultAgentRuleProvider provider;
  // "  " is blank and disappears. " style" stays a rule of its own, because ids are compared
  // exactly and not trimmed first.
  provider.registerContributor(contributor("a", {"style", "  ", "style", " style"}));
  // Once its blank ids are dropped nothing remains, so this contributor gets no group and the
  // count below is two, not three.
  provider.registerContributor(contributor("blank", {"", "\n"}));
  provider.registerContributor(contributor("b", {"style", "naming"}));

  EXPECT_EQ(contentsOf(provider.allRules()), (IDs{"style<from a", " style<from a", "naming<from b"}));
  const auto groups = provider.rulesByContributor();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].contributorID, "a");
  EXPECT_EQ(contentsOf(groups[0].rules), (IDs{"style<from a", "style<from a", " style<from a"}));
  EXPECT_EQ(groups[1].contributorID, "b");
  EXPECT_EQ(contentsOf(groups[1].rules), (IDs{"style<from b", "naming<from b"}));
}

TEST(AgentRuleDefinition, JSONCarriesTheFiveFieldsAndRequiresEach) {
  const AgentRuleDefinition rule{"id", "Title", "Description", "Content", "project"};
  const nlohmann::json json = rule;
  EXPECT_EQ(json,
            nlohmann::json::parse(
                R"({"id":"id","title":"Title","description":"Description","content":"Content","version":"project"})"));
  EXPECT_EQ(json.get<AgentRuleDefinition>(), rule);
  for (const char* key : {"id", "title", "description", "content", "version"}) {
    // A fresh copy for each key keeps the other four fields valid, so a throw can come only from
    // the key under test: first with a number in place of the string, then with the key gone.
    auto broken = json;
    broken[key] = 1;
    EXPECT_THROW(broken.get<AgentRuleDefinition>(), platform::json::JsonError) << key;
    broken.erase(key);
    EXPECT_THROW(broken.get<AgentRuleDefinition>(), platform::json::JsonError) << key;
  }
}

}  // namespace
}  // namespace kivo::provider_agent_rules
