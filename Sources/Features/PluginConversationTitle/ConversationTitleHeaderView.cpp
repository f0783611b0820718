/*
 * Builds the header line from the view model and ties its redraw to the model's notifications.
 */
#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginConversationTitle/ConversationTitleHeader.hpp"

namespace kivo::plugin_conversation_title {

using namespace ui_core;

AnyView HeaderView::body(ViewContext& context) const {
  // A view without a model draws nothing; the dereferences below rely on this check.
  if (!viewModel) return EmptyView();
  const ObservedRevision observation(context);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // The subscription callback holds the model weakly and so does not prolong its life. If the
  // model is gone when it runs, it returns a null handle and observes nothing.
  std::weak_ptr<ConversationTitleViewModel> weak = viewModel;
  AnyView line = Text(viewModel->title())
                     .font(kivo_ui::AppTypography::caption2Medium)
                     .foregroundColor(theme->textPrimary())
                     .lineLimit(1)
                     .truncationMode(TruncationMode::middle);
  return observation.follow(std::move(line), [weak](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto model = weak.lock();
    return model ? model->observe(std::move(bump)) : nullptr;
  });
}

}  // namespace kivo::plugin_conversation_title
