#include <gtest/gtest.h>

#include "KernelCore/PluginContributionTransaction.hpp"
#include "KernelTestSupport.hpp"

namespace kivo::kernel_core {
namespace {

using namespace test;

class ContributionTest : public ::testing::Test, protected KernelFixture {
 protected:
  // A registered plugin "p" whose contributions the tests make with an explicit owner.
  void SetUp() override { kernel.registerPlugin(makePlugin({"p"})); }

  PluginContributionToken::Cleanup note(std::string name) {
    return [this, name] { ran.push_back(name); };
  }

  std::vector<std::string> ran;
};

TEST_F(ContributionTest, TokenRunsItsCleanupOnceEvenWhenTheCleanupCancelsItAgain) {
  std::shared_ptr<PluginContributionToken> token;
  token = kernel.addContribution("p", [&] {
    ran.push_back("c");
    token->cancel();
  });
  EXPECT_TRUE(token->isActive());
  EXPECT_EQ(token->ownerPluginID(), "p");
  token->cancel();
  EXPECT_FALSE(token->isActive());
  token->cancel();
  kernel.cancelContributions("p");
  EXPECT_EQ(ran, std::vector<std::string>{"c"});
}

TEST_F(ContributionTest, OwnerCancellationRunsLiveCleanupsNewestFirstAndOnlyOnce) {
  kernel.addContribution("p", note("a1"));
  auto second = kernel.addContribution("p", note("a2"));
  kernel.addContribution("p", note("a3"));
  second->cancel();
  EXPECT_EQ(kernel.activeContributionCount("p"), 2u);
  kernel.cancelContributions("p");
  kernel.cancelContributions("p");
  EXPECT_EQ(ran, (std::vector<std::string>{"a2", "a3", "a1"}));
  EXPECT_EQ(kernel.activeContributionCount("p"), 0u);
  EXPECT_FALSE(kernel.contributionTokens().contains("p"));
}

TEST_F(ContributionTest, CleanupThatContributesAgainStartsAFreshList) {
  kernel.addContribution("p", [&] { kernel.addContribution("p", note("late")); });
  kernel.cancelContributions("p");
  EXPECT_EQ(kernel.activeContributionCount("p"), 1u);
  EXPECT_TRUE(ran.empty());
}

TEST_F(ContributionTest, OwnerIsTheGivenIdOrTheActivePlugin) {
  // Outside every callback: no owner, and an unregistered explicit owner is refused.
  for (const auto& owner : {std::optional<std::string>(), std::optional<std::string>("ghost")}) {
    const auto error = errorAs<KernelCoreError>(captureError([&] { kernel.addContribution(owner, note("x")); }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), KernelCoreError::Kind::contributionOwnerUnavailable);
  }
  EXPECT_FALSE(kernel.contributionTokens().contains("ghost"));

  // Inside onRegister the registering plugin owns contributions without an explicit owner.
  auto plugin = makePlugin({"q"});
  std::shared_ptr<PluginContributionToken> implicit;
  plugin->onRegisterHook = [&](KernelCoreContainer& k) { implicit = k.addContribution(std::nullopt, note("q")); };
  kernel.registerPlugin(plugin);
  EXPECT_EQ(implicit->ownerPluginID(), "q");

  // An id that is not in the table is accepted while it is the active plugin.
  kernel.setActivePluginID("transient");
  EXPECT_EQ(kernel.addContribution("transient", note("t"))->ownerPluginID(), "transient");
  kernel.setActivePluginID(std::nullopt);
  ran.clear();
  EXPECT_THROW(kernel.addContribution("transient", note("t2")), KernelCoreError);
  EXPECT_EQ(kernel.activeContributionCount("transient"), 1u);
  EXPECT_TRUE(ran.empty());
}

TEST_F(ContributionTest, TransactionRollbackRunsNewestFirstAndOnlyOnce) {
  {
    PluginContributionTransaction transaction;
    transaction.add(note("a1"));
    transaction.add(note("a2"));
    transaction.add(note("a3"));
    transaction.rollback();
    EXPECT_TRUE(transaction.isFinished());
    transaction.rollback();
    transaction.add(note("ignored"));
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"a3", "a2", "a1"}));

  ran.clear();
  {
    PluginContributionTransaction released;
    released.add(note("b1"));
    released.add(note("b2"));
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"b2", "b1"}));
}

TEST_F(ContributionTest, CommitTurnsCleanupsIntoTokensOfTheOwner) {
  {
    PluginContributionTransaction transaction;
    transaction.add(note("a1"));
    transaction.add(note("a2"));
    const auto tokens = transaction.commit(kernel, "p");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_TRUE(tokens[0]->isActive() && tokens[1]->isActive());
    EXPECT_EQ(tokens[1]->ownerPluginID(), "p");
    EXPECT_NE(tokens[0]->id(), tokens[1]->id());
    transaction.add(note("ignored"));
    EXPECT_TRUE(transaction.commit(kernel, "p").empty());
    transaction.rollback();
    tokens[0]->cancel();
  }
  EXPECT_EQ(ran, std::vector<std::string>{"a1"});
  EXPECT_EQ(kernel.activeContributionCount("p"), 1u);

  PluginContributionTransaction empty;
  EXPECT_TRUE(empty.commit(kernel, "p").empty());
  EXPECT_TRUE(empty.isFinished());
}

TEST_F(ContributionTest, RefusedCommitMakesNoTokenAndRunsNothing) {
  {
    PluginContributionTransaction transaction;
    transaction.add(note("a1"));
    transaction.add(note("a2"));
    const auto error = errorAs<KernelCoreError>(captureError([&] { transaction.commit(kernel, std::nullopt); }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), KernelCoreError::Kind::contributionOwnerUnavailable);
    EXPECT_TRUE(transaction.isFinished());
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(kernel.activeContributionCount("p"), 0u);
}

}  // namespace
}  // namespace kivo::kernel_core
