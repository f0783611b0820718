/*
 * Draws the log column from the view model and passes clicks and paging back to it. The body
 * observes the model and picks the spinner, the list or the empty state; the list goes through a
 * row source that reads records by index as rows are built. A click sets the model's selected
 * record, and the appearance of the last row starts loading the next page. The row source keeps
 * the counts of one evaluation while the model may change underneath it, so it checks an index
 * against the live records before reading.
 */
#include "PluginToolManager/ToolCallLogListView.hpp"

#include <limits>
#include <utility>

#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginToolManager/ToolManagerDetailParts.hpp"
#include "PluginToolManager/ToolManagerText.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"

namespace kivo::plugin_tool_manager {

using namespace ui_core;
using provider_tool_manager::ToolCallRecord;
using tool_manager_text::localized;
namespace typography = kivo_ui::AppTypography;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The small spinner of the list: the library's indicator at the small control size.
AnyView smallSpinner() { return AnyView(kivo_ui::ActivitySpinner{}).scaleEffect(0.8).frame(16, 16); }

AnyView row(const std::shared_ptr<ToolManagerViewModel>& model, const ToolCallRecord& record, bool isLast,
            const kivo_ui::UIThemePtr& ui) {
  const bool selected = model->selectedRecordID() == record.id;
  const Color tint = record.resultIsError ? ui->error() : ui->success();
  AnyView header = HStack({Symbol(record.resultIsError ? "exclamationmark.triangle" : "checkmark.circle")
                               .font(typography::caption)
                               .foregroundColor(tint)
                               .accessibilityLabel(localized(record.resultIsError ? "Failed" : "Success")),
                           Text(toolCallTitle(record)).font(typography::captionMedium).foregroundColor(ui->textPrimary()).lineLimit(1),
                           Spacer(0),
                           Text(tool_manager_text::dateWithShortTime(record.createdAt))
                               .font(typography::caption2)
                               .foregroundColor(ui->textSecondary())},
                          {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8});
  AnyView content = VStack({std::move(header),
                            Text(toolCallPreview(record)).font(typography::caption2).foregroundColor(ui->textSecondary()).lineLimit(2)},
                           {.alignment = HorizontalAlignment::leading, .spacing = 4});
  // The click and appear closures live in the view, so they hold the model weakly and do nothing
  // once it is gone.
  std::weak_ptr<ToolManagerViewModel> weak = model;
  AnyView view = AnyView(kivo_ui::AppListRow(selected, std::nullopt,
                                             [weak, id = record.id] {
                                               if (const auto m = weak.lock()) m->setSelectedRecordID(id);
                                             },
                                             std::move(content)))
                     .accessibilitySelected(selected)
                     .accessibilityIdentifier("kivo.tool-manager.log.row." + record.id);
  // Only the last row asks for more; with the handler on each row, every row scrolling into view
  // would request a page.
  if (!isLast) return view;
  return view.onAppear([weak] {
    const auto m = weak.lock();
    // The spawned task owns the model through m, so the model lives at least until the load has
    // finished.
    if (m) platform::async::spawn([m]() -> platform::async::Task<void> { co_await m->loadMoreLog(); });
  });
}

// The rows of the lazy stack: one per loaded record, then the spinner while more may exist. The
// records are read from the model when a row is built (a copy of a long log at every evaluation
// would cost more than the rows in view); the counts are those of the evaluation, and a row the
// model no longer holds is built empty until the next evaluation.
struct LogRows final : RowSource {
  // The parameter model has already been moved from when the counts are read, hence this->model.
  // It also relies on model being declared before records and hasMore, since members are
  // initialised in declaration order.
  LogRows(std::shared_ptr<ToolManagerViewModel> model, kivo_ui::UIThemePtr ui)
      : model(std::move(model)), ui(std::move(ui)), records(this->model->records().size()), hasMore(this->model->hasMoreLog()) {}
  // With 50 records and more to come the count is 51: indexes 0 to 49 are records and 50 is the
  // spinner.
  std::size_t count() const override { return records + (hasMore ? 1 : 0); }
  Identity id(std::size_t index) const override {
    // A row is identified by its record and not by its index, so it stays the same row when its
    // position changes. If 50 records were counted and the model now holds 48, index 49 gets the
    // "gone" id ending in 49; the index keeps two such rows apart.
    const auto& held = model->records();
    if (index < records && index < held.size()) return Identity(held[index].id);
    return Identity(std::string(index < records ? "kivo.tool-manager.log.gone." + std::to_string(index) : moreID));
  }
  AnyView view(std::size_t index) const override {
    if (index >= records)
      return smallSpinner().frame(FlexibleFrame{.maxWidth = infinity}).padding(EdgeSet::vertical, 8).accessibilityIdentifier(moreID);
    const auto& held = model->records();
    // Without this check a log that shrank after the count would be read past its end.
    if (index >= held.size()) return EmptyView();
    // Last is judged by the live size, not the counted one: if the log grew from 50 to 100, row 49
    // no longer asks for a page.
    return row(model, held[index], index + 1 == held.size(), ui);
  }
  static constexpr const char* moreID = "kivo.tool-manager.log.more";
  std::shared_ptr<ToolManagerViewModel> model;
  kivo_ui::UIThemePtr ui;
  std::size_t records;
  bool hasMore;
};

}  // namespace

std::string toolCallTitle(const ToolCallRecord& record) {
  return record.toolDisplayName.empty() ? record.toolName : record.toolDisplayName;
}

std::string toolCallPreview(const ToolCallRecord& record) {
  return record.resultContent.empty() ? record.toolName : record.resultContent;
}

AnyView ToolCallLogListView::body(ViewContext& context) const {
  // Observing makes a change in the model evaluate the body again, which gives the row source new
  // counts.
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto& records = viewModel->records();
  const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity};

  AnyView shown;
  // The spinner is for an empty log only; when a load runs with records at hand, the list stays
  // visible.
  if (viewModel->isLoadingLog() && records.empty()) {
    shown = VStack({smallSpinner(), Text(localized("Loading...")).font(typography::caption).foregroundColor(ui->textSecondary())},
                   {.spacing = 12})
                .frame(fill)
                .accessibilityIdentifier("kivo.tool-manager.log.loading");
  } else if (!records.empty()) {
    shown = ScrollView(LazyVStack(ForEach(std::make_shared<const LogRows>(viewModel, ui)), {.spacing = 4}).padding(8))
                .frame(FlexibleFrame{.maxHeight = infinity});
  } else {
    shown = detail_parts::detailPlaceholder("list.bullet.rectangle.portrait", "No tool calls recorded",
                                            "Tool executions will appear here once recorded.");
  }
  return kivo_ui::settingsPanel(VStack({std::move(shown)}, {.spacing = 0})).accessibilityIdentifier("kivo.tool-manager.log");
}

}  // namespace kivo::plugin_tool_manager
