#pragma once
// The execution log's detail column: the selected record's execution facts in a card, then its
// arguments, result and structured result as selectable text. Each payload shows its first 20000
// characters at first and 50000 more per press of "Show more", so a huge result is laid out only
// when the user asks for it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_tool_manager {

class ToolManagerViewModel;

// The first `limit` user-perceived characters of `text` (none for a negative limit), and whether
// characters are left out.
struct PayloadCut {
  std::string shown;
  bool truncated = false;
};
PayloadCut cutPayload(std::string_view text, long long limit);

// A duration in seconds as the detail writes it: three decimals and " s".
std::string durationText(double seconds);

struct ToolCallRecordDetailView {
  static constexpr long long initialPayloadLimit = 20000;
  static constexpr long long payloadLimitStep = 50000;

  std::shared_ptr<ToolManagerViewModel> viewModel;
  bool operator==(const ToolCallRecordDetailView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_tool_manager
