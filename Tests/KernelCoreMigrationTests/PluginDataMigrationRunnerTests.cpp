#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/PluginDataMigrationRunner.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "MigrationFixture.hpp"

namespace kivo::kernel_core::test {
namespace {

using ::testing::ElementsAre;

class PlainPlugin : public SuperPlugin {
 public:
  explicit PlainPlugin(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  PluginMetadata metadata() const override {
    return PluginMetadata(id_, std::nullopt, "", "1.0.0", PluginCategory::general, PluginStage::stable,
                          PluginEnablePolicy::enabledByDefault, {});
  }

 private:
  std::string id_;
};

// Keeps the default migration unless `override` is set, and records the contexts it was given.
class MigratingPlugin : public PlainPlugin, public PluginDataMigrating {
 public:
  MigratingPlugin(std::string id, std::vector<std::string>* calls) : PlainPlugin(std::move(id)), calls_(calls) {}

  void migrateData(const PluginDataMigrationContext& context) override {
    calls_->push_back(context.pluginID());
    contexts.push_back(context);
    if (fails) throw std::runtime_error("migration failed");
    if (!replacesDefault) PluginDataMigrating::migrateData(context);
  }

  bool fails = false;
  bool replacesDefault = true;
  std::vector<PluginDataMigrationContext> contexts;

 private:
  std::vector<std::string>* calls_;
};

using PluginDataMigrationRunnerTest = MigrationFixture;

TEST_F(PluginDataMigrationRunnerTest, MigratesTheAdoptingPluginsInListOrderAndStopsAtTheFirstFailure) {
  std::vector<std::string> calls;
  auto first = std::make_shared<MigratingPlugin>("first", &calls);
  auto plain = std::make_shared<PlainPlugin>("plain");
  auto third = std::make_shared<MigratingPlugin>("third", &calls);
  const PluginDataMigrationRunner runner{6, base / "x" / ".." / "db_production_v6", {{5, root(5) / "."}}};

  runner.run({first, plain, third});

  EXPECT_THAT(calls, ElementsAre("first", "third"));
  EXPECT_EQ(first->contexts.at(0), PluginDataMigrationContext("first", 6, currentRoot, {{5, root(5)}}));

  calls.clear();
  first->fails = true;
  EXPECT_THROW(runner.run({first, plain, third}), std::runtime_error);
  EXPECT_THAT(calls, ElementsAre("first"));
}

TEST_F(PluginDataMigrationRunnerTest, TheDefaultMigrationCarriesTheDirectoryNamedAfterThePluginOver) {
  std::vector<std::string> calls;
  auto plugin = std::make_shared<MigratingPlugin>(pluginID, &calls);
  plugin->replacesDefault = false;
  write(root(5) / pluginID / "a.txt", "a");

  PluginDataMigrationRunner{6, currentRoot, {{5, root(5)}}}.run({plugin});

  EXPECT_EQ(read(target() / "a.txt"), "a");
  EXPECT_TRUE(fs::exists(marker()));
}

}  // namespace
}  // namespace kivo::kernel_core::test
