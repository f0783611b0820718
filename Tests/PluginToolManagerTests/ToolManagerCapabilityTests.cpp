/*
 * Checks that the adapter reads records from the store it was given when built, pages through them
 * by the last row seen, and asks the manager for tools afresh.
 */
#include <gtest/gtest.h>

#include "PluginToolManager/ToolManagerCapability.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

using namespace plugin_tool_manager_test;
using kivo::plugin_tool_manager::ToolManagerCapabilityAdapter;

using ToolManagerCapabilityTest = ToolManagerFixture;

TEST_F(ToolManagerCapabilityTest, PagesComeFromTheStoreTheAdapterWasBuiltWith) {
  // Built before a store is attached, so it keeps a null one and goes on reporting no records
  // after the manager has got its store.
  ToolManagerCapabilityAdapter withoutStore(manager, manager->recordStore());
  auto store = attachStore();
  addTool("read_file");
  for (const char* id : {"a", "b", "c"}) run(manager->execute(call(id, "read_file"), conversation, turn));

  EXPECT_TRUE(run(withoutStore.fetchRecords(50, std::nullopt, std::nullopt)).empty());
  EXPECT_EQ(run(withoutStore.fetchRecordCount()), 0);

  ToolManagerCapabilityAdapter adapter(manager, manager->recordStore());
  EXPECT_EQ(run(adapter.fetchRecordCount()), 3);
  EXPECT_TRUE(run(adapter.fetchRecords(0, std::nullopt, std::nullopt)).empty());
  const auto first = run(adapter.fetchRecords(3, std::nullopt, std::nullopt));
  ASSERT_EQ(first.size(), 3u);
  // Time and ID together name the last row seen: after the third of three rows nothing is left,
  // after the first there are two.
  EXPECT_TRUE(run(adapter.fetchRecords(3, first.back().createdAt, first.back().id)).empty());
  const auto paged = run(adapter.fetchRecords(2, first[0].createdAt, first[0].id));
  ASSERT_EQ(paged.size(), 2u);
  EXPECT_EQ(paged[0].id, first[1].id);

  // The tool list is read anew each time.
  addTool("ls");
  ASSERT_EQ(adapter.toolGroups().size(), 1u);
  EXPECT_EQ(adapter.toolGroups()[0].second.size(), 2u);
}

}  // namespace
