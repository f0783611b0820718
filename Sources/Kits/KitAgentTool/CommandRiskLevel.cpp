#include "KitAgentTool/CommandRiskLevel.hpp"

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

std::string_view toString(CommandRiskLevel level) noexcept {
  switch (level) {
    case CommandRiskLevel::safe:
      return "safe";
    case CommandRiskLevel::low:
      return "low";
    case CommandRiskLevel::medium:
      return "medium";
    case CommandRiskLevel::high:
      return "high";
  }
  return "high";
}

std::optional<CommandRiskLevel> commandRiskLevelFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allCommandRiskLevels, text);
}

std::string_view displayName(CommandRiskLevel level) noexcept {
  switch (level) {
    case CommandRiskLevel::safe:
      return "安全";
    case CommandRiskLevel::low:
      return "低风险";
    case CommandRiskLevel::medium:
      return "中风险";
    case CommandRiskLevel::high:
      return "高风险";
  }
  return "高风险";
}

std::optional<std::string_view> explanation(CommandRiskLevel level) noexcept {
  switch (level) {
    case CommandRiskLevel::safe:
      return std::nullopt;
    case CommandRiskLevel::low:
      return "此操作只读取信息，不会修改文件";
    case CommandRiskLevel::medium:
      return "此操作可能修改文件或访问网络";
    case CommandRiskLevel::high:
      return "此操作可能造成数据丢失或系统更改";
  }
  return std::nullopt;
}

KIVO_JSON_RAW_VALUE_CODING(CommandRiskLevel, commandRiskLevelFromString)

}  // namespace kivo::kit_agent_tool
