#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginACP/ACPSessionUpdateParams.hpp"
#include "ProviderACP/JSONValueCoding.hpp"

namespace kivo::plugin_acp {
namespace {

using provider_acp::ACPSessionId;
using provider_acp::ContentBlock;
using provider_acp::JSONValue;
using provider_acp::SessionUpdate;

// The direct text chunk is the value the general coding gives, for both kinds and odd texts.
TEST(ACPSessionUpdateParamsTest, ATextChunkMadeDirectlyIsTheCodedOne) {
  const ACPSessionId session("sess_0123");
  for (const std::string& text :
       std::vector<std::string>{"", "tok ", "a \"quoted\"\nline\t\u00e9", std::string("nul\0", 4)}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(textChunkParams(session, SessionUpdate::Kind::agentMessageChunk, text),
              JSONValue::encoding(
                  ACPSessionUpdateParams{session, SessionUpdate::agentMessageChunk(ContentBlock::text(text))}));
    EXPECT_EQ(textChunkParams(session, SessionUpdate::Kind::thoughtMessageChunk, text),
              JSONValue::encoding(
                  ACPSessionUpdateParams{session, SessionUpdate::thoughtMessageChunk(ContentBlock::text(text))}));
  }
}

}  // namespace
}  // namespace kivo::plugin_acp
