#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "KernelCore/PluginDataMigrating.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoFactory/FactoryLog.hpp"
#include "KivoFactory/HostPluginMigration.hpp"
#include "NamedPlugin.hpp"
#include "Platform/Log/LogSink.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_factory {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Disabled, as a plugin the kernel will not start still has its data migrated.
class Plugin : public test::NamedPlugin {
 public:
  explicit Plugin(std::string id) : NamedPlugin(std::move(id), kernel_core::PluginEnablePolicy::disabled) {}
};

class MigratingPlugin : public Plugin, public kernel_core::PluginDataMigrating {
 public:
  MigratingPlugin(std::string id, std::vector<std::string> legacyNames, bool fails = false)
      : Plugin(std::move(id)), legacyNames_(std::move(legacyNames)), fails_(fails) {}
  std::vector<std::string> legacyDataDirectoryNames() const override { return legacyNames_; }
  void migrateData(const kernel_core::PluginDataMigrationContext& context) override {
    if (fails_) throw std::runtime_error("disk on fire");
    PluginDataMigrating::migrateData(context);
  }

 private:
  std::vector<std::string> legacyNames_;
  bool fails_;
};

class HostPluginMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = platform::log::addSink([this](const platform::log::Record& record) {
      if (record.level != platform::log::Level::error) return;
      std::lock_guard lock(mutex_);
      errors_.push_back(record.subsystem + "/" + record.category + ": " + record.text);
    });
  }

  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  fs::path base = kivo::test::makeTempDirectory("host-migration");
  fs::path root(const std::string& version) const { return base / ("db_production_v" + version); }
  provider_storage::DefaultStorageProvider storage{root("6")};

 private:
  std::mutex mutex_;
  std::vector<std::string> errors_;
  platform::log::SinkToken sink_;
};

TEST_F(HostPluginMigrationTest, InfrastructureTargetsMigrateInNameOrderAndAFailureOnlySkipsItsTarget) {
  write(root("5") / "OldA" / "a.txt", "a");
  write(root("5") / "OldB" / "b.txt", "b");
  write(root("5") / "OldC" / "c.txt", "c");
  write(root("6") / "a", "a file where the target directory belongs");
  write(root("6") / "b", "a file where the target directory belongs");

  HostPluginMigration::migrateInfrastructure(storage, {{"c", {"OldC"}}, {"b", {"OldB"}}, {"a", {"OldA"}}},
                                             assemblerLog());

  EXPECT_THAT(errors(),
              ElementsAre(StartsWith("com.vorlane.kivo.factory/assembler: Infrastructure migration failed for a: "),
                          StartsWith("com.vorlane.kivo.factory/assembler: Infrastructure migration failed for b: ")));
  EXPECT_TRUE(fs::exists(root("6") / "c" / "c.txt"));
  EXPECT_TRUE(fs::exists(root("6") / "c" / ".kivo-storage-migration.json"));
}

TEST_F(HostPluginMigrationTest, EveryPluginIsMigratedAndAFailureIsLoggedWithItsID) {
  write(root("5") / "plain" / "p.txt", "p");
  write(root("5") / "OldThird" / "t.txt", "t");
  const std::vector<std::shared_ptr<kernel_core::SuperPlugin>> plugins{
      std::make_shared<Plugin>("plain"), std::make_shared<MigratingPlugin>("failing", std::vector<std::string>{}, true),
      std::make_shared<MigratingPlugin>("third", std::vector<std::string>{"OldThird"})};

  HostPluginMigration::migratePlugins(plugins, storage, assemblerLog());

  EXPECT_THAT(
      errors(),
      ElementsAre("com.vorlane.kivo.factory/assembler: Plugin data migration failed for failing: disk on fire"));
  // A plugin that does not adopt the migration protocol (and is disabled) still gets its old data.
  EXPECT_TRUE(fs::exists(root("6") / "plain" / "p.txt"));
  EXPECT_TRUE(fs::exists(root("6") / "third" / "t.txt"));

  // The next boot finds the markers and copies nothing.
  write(root("5") / "plain" / "late.txt", "late");
  HostPluginMigration::migratePlugins(plugins, storage, assemblerLog());
  EXPECT_FALSE(fs::exists(root("6") / "plain" / "late.txt"));
}

}  // namespace
}  // namespace kivo::kivo_factory
