/*
 * Chooses an emoji for a text by trying a fixed keyword table from top to bottom against the
 * lower-cased text. The first hit wins, so the row order is part of the behaviour. The prefixed
 * form adds the emoji to the text in its original case, since lower-casing serves the search only.
 */
#include "KivoLoggingKit/ContextEmoji.hpp"

#include <array>

#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::logging_kit {
namespace {

// Earlier rows hide later ones: "failed to load data" gets "💾", because "data" stands before
// "fail". The array size must equal the number of rows: surplus elements would have empty
// keywords, which occur in every text, and the fallback would never be reached.
constexpr std::array<KeywordEmoji, 80> table{{
    {"archive", "💼"},     {"归档", "💼"},         {"appear", "👀"},    {"出现", "👀"},      {"backup", "💼"},
    {"备份", "💼"},        {"bypass", "⏭️"},  {"绕过", "⏭️"}, {"click", "👆"},     {"点击", "👆"},
    {"complete", "✅"},    {"完成", "✅"},         {"config", "🚩"},    {"配置", "🚩"},      {"crash", "❌"},
    {"崩溃", "❌"},        {"data", "💾"},         {"数据", "💾"},      {"debug", "🔍"},     {"调试", "🔍"},
    {"display", "👀"},     {"展示", "👀"},         {"done", "✅"},      {"error", "❌"},     {"错误", "❌"},
    {"fail", "❌"},        {"失败", "❌"},         {"finish", "✅"},    {"结束", "✅"},      {"http", "🌐"},
    {"ignore", "⏭️"}, {"忽略", "⏭️"},    {"init", "🚩"},      {"初始化", "🚩"},    {"load", "💾"},
    {"加载", "💾"},        {"manager", "👔"},      {"经理", "👔"},      {"merge", "🔗"},     {"合并", "🔗"},
    {"memory", "📊"},      {"内存", "📊"},         {"modify", "🍋"},    {"修改", "🍋"},      {"network", "🌐"},
    {"网络", "🌐"},        {"notification", "🔔"}, {"通知", "🔔"},      {"ok", "✅"},        {"好的", "✅"},
    {"performance", "📊"}, {"性能", "📊"},         {"plugin", "🔌"},    {"插件", "🔌"},      {"push", "⬆️"},
    {"推送", "⬆️"},   {"ready", "✅"},        {"准备好", "✅"},    {"save", "💾"},      {"保存", "💾"},
    {"set", "⚙️"},    {"设置", "⚙️"},    {"show", "👀"},      {"显示", "👀"},      {"skip", "⏭️"},
    {"跳过", "⏭️"},   {"synchronize", "🔄"},  {"同步", "🔄"},      {"tap", "👆"},       {"轻触", "👆"},
    {"test", "🔍"},        {"测试", "🔍"},         {"update", "🍋"},    {"更新", "🍋"},      {"uuid", "🆔"},
    {"唯一标识符", "🆔"},  {"visible", "👀"},      {"可见", "👀"},      {"warn", "⚠️"}, {"警告", "⚠️"},
}};

}  // namespace

// The span views a constant with static storage, so it stays valid for the life of the process.
std::span<const KeywordEmoji> keywordEmojiTable() { return table; }

std::string generateContextEmoji(std::string_view text) {
  const std::string lowered = platform::unicode::lowercased(text);
  for (const KeywordEmoji& row : table) {
    // This is a plain substring test without word boundaries, so "token" matches the "ok" row.
    if (lowered.find(row.keyword) != std::string::npos) return std::string(row.emoji);
  }
  return "📝";
}

std::string withContextEmoji(std::string_view text) {
  std::string result = generateContextEmoji(text);
  result += ' ';
  result += text;
  return result;
}

}  // namespace kivo::logging_kit
