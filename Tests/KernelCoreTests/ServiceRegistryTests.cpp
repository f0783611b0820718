#include <gtest/gtest.h>

#include "KernelTestSupport.hpp"
#include "Platform/Log/LogSink.hpp"

namespace kivo::kernel_core {
namespace {

using namespace test;

struct GreetingProviding {
  virtual ~GreetingProviding() = default;
  virtual std::string greet() const = 0;
};

struct FixedGreeting : GreetingProviding {
  explicit FixedGreeting(std::string text) : text(std::move(text)) {}
  std::string greet() const override { return text; }
  std::string text;
};

struct ClockProviding {
  virtual ~ClockProviding() = default;
};
struct FixedClock : ClockProviding {};

class ServiceRegistryTest : public ::testing::Test, protected KernelFixture {
 protected:
  // Kernel log lines written while the test runs.
  std::vector<std::string> kernelLogLines() const { return *logLines; }

  std::shared_ptr<std::vector<std::string>> logLines = std::make_shared<std::vector<std::string>>();
  platform::log::SinkToken sink = platform::log::addSink([lines = logLines](const platform::log::Record& record) {
    if (record.subsystem == "com.vorlane.kernel" && record.category == "kernel.core" &&
        record.level == platform::log::Level::error) {
      lines->push_back(record.text);
    }
  });
};

TEST_F(ServiceRegistryTest, OwnershipFollowsTheActivePluginAndGoesWithIt) {
  kernel.registerHostProvider<ClockProviding>(std::make_shared<FixedClock>());
  kernel.registerProvider<GreetingProviding>(std::make_shared<FixedGreeting>("default"));  // no owner
  auto plugin = makePlugin({"greeter"});
  struct LocalProviding {
    virtual ~LocalProviding() = default;
  };
  struct Local : LocalProviding {};
  plugin->onBootHook = [](KernelCoreContainer& k) {
    // Replacing a default moves its type to this plugin; a host service stays the host's.
    k.unregisterProvider<GreetingProviding>();
    k.registerProvider<GreetingProviding>(std::make_shared<FixedGreeting>("plugin"));
    k.registerHostProvider<LocalProviding>(std::make_shared<Local>());
  };
  kernel.start({plugin});
  EXPECT_EQ(kernel.providerOwner<GreetingProviding>(), "greeter");
  EXPECT_TRUE(kernel.isProvider<GreetingProviding>("greeter"));
  EXPECT_EQ(kernel.providerOwner<LocalProviding>(), std::nullopt);
  EXPECT_EQ(kernel.providerOwner<ClockProviding>(), std::nullopt);
  EXPECT_EQ(kernel.resolveProvider<GreetingProviding>()->greet(), "plugin");

  kernel.unloadPlugin("greeter");
  EXPECT_FALSE(kernel.hasProvider<GreetingProviding>());  // the replaced default does not come back
  EXPECT_TRUE(kernel.hasProvider<LocalProviding>());
  EXPECT_TRUE(kernel.hasProvider<ClockProviding>());
  EXPECT_EQ(kernel.providerCount(), 2u);
}

TEST_F(ServiceRegistryTest, ServicesWithoutOwnerSurviveAStop) {
  kernel.registerProvider<GreetingProviding>(std::make_shared<FixedGreeting>("kept"));
  auto plugin = makePlugin({"p"});
  plugin->onBootHook = [](KernelCoreContainer& k) {
    k.registerProvider<ClockProviding>(std::make_shared<FixedClock>());
  };
  kernel.start({plugin});
  kernel.stop();
  EXPECT_EQ(kernel.resolveProvider<GreetingProviding>()->greet(), "kept");
  EXPECT_FALSE(kernel.hasProvider<ClockProviding>());
}

TEST_F(ServiceRegistryTest, DuplicateRegistrationIsRefusedAndKeepsTheFirst) {
  kernel.registerProvider<GreetingProviding>(std::make_shared<FixedGreeting>("first"));
  const auto error = errorAs<KernelCoreError>(
      captureError([&] { kernel.registerHostProvider<GreetingProviding>(std::make_shared<FixedGreeting>("second")); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), KernelCoreError::Kind::providerAlreadyRegistered);
  EXPECT_EQ(error->type(), "kivo::kernel_core::(anonymous namespace)::GreetingProviding");
  EXPECT_EQ(kernel.resolveProvider<GreetingProviding>()->greet(), "first");
}

TEST_F(ServiceRegistryTest, TypesResolveOnlyUnderTheirOwnIdentity) {
  kernel.registerProvider<FixedGreeting>(std::make_shared<FixedGreeting>("concrete"));
  EXPECT_EQ(kernel.resolveProvider<GreetingProviding>(), nullptr);
  EXPECT_EQ(kernel.resolveProvider<FixedGreeting>()->greet(), "concrete");
  const auto error = errorAs<KernelCoreError>(captureError([&] { kernel.requireProvider<GreetingProviding>(); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), KernelCoreError::Kind::providerNotFound);
  kernel.unregisterProvider<GreetingProviding>();  // empty slot: nothing happens
  EXPECT_EQ(kernel.providerCount(), 1u);
}

TEST_F(ServiceRegistryTest, MissesAreLoggedOnlyDuringBoot) {
  auto plugin = makePlugin({"needy"});
  plugin->onRegisterHook = [](KernelCoreContainer& k) { (void)k.resolveProvider<ClockProviding>(); };
  plugin->onBootHook = [](KernelCoreContainer& k) {
    (void)k.resolveProvider<ClockProviding>();
    (void)k.resolveProvider<GreetingProviding>();
  };
  plugin->onReadyHook = [](KernelCoreContainer& k) { (void)k.resolveProvider<ClockProviding>(); };
  plugin->onShutdownHook = [](KernelCoreContainer& k) { (void)k.resolveProvider<ClockProviding>(); };
  kernel.start({plugin});
  (void)kernel.resolveProvider<ClockProviding>();
  kernel.stop();
  EXPECT_EQ(kernelLogLines(),
            (std::vector<std::string>{"[KernelCore] Plugin 'needy' could not resolve provider "
                                      "'kivo::kernel_core::(anonymous namespace)::ClockProviding' during onBoot",
                                      "[KernelCore] Plugin 'needy' could not resolve provider "
                                      "'kivo::kernel_core::(anonymous namespace)::GreetingProviding' during onBoot"}));
}

}  // namespace
}  // namespace kivo::kernel_core
