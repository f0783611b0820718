/*
 * Builds the model pane from the selector model on each body pass: the filter bar, a tool row when
 * the browsed provider calls for one, then that provider's rows or a prompt to pick a provider.
 * Taps go back into the selector model, which either switches at once or leaves a pending
 * selection behind. That pending selection alone decides whether the download dialog shows, while
 * the view's own state holds just the provider whose models are being edited. Both end in sheets
 * attached to the finished stack.
 */
#include "PluginModelSelector/ModelListView.hpp"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginModelSelector/ConfirmationDialog.hpp"
#include "PluginModelSelector/ModelListControls.hpp"
#include "PluginModelSelector/ModelListItem.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"
#include "PluginModelSelector/UserModelsEditorView.hpp"

namespace kivo::plugin_model_selector {

using namespace ui_core;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Counts the provider's whole list, before any category filter, against the threshold that
// effectiveModelSearchText also uses. The search field and the filtering it drives therefore
// switch on at the same list length.
bool searchable(const ModelSelectorViewModel& model, const std::optional<std::string>& providerID) {
  return providerID && model.modelIDs(*providerID).size() >= ModelSelectorViewModel::searchableModelCount;
}

}  // namespace

// A true result also means that a provider is browsed; body relies on this when it dereferences
// the id inside the tool row branch.
bool ModelListView::showsToolRow(const ModelSelectorViewModel& model) {
  const auto& providerID = model.selectedProviderID();
  if (!providerID) return false;
  return searchable(model, providerID) || model.providerSupportsModelRefresh(*providerID) ||
         model.providerHasEditableModels(*providerID);
}

void ModelListView::handleModelSelection(const std::string& providerID, const std::string& model) const {
  viewModel->selectModel(providerID, model);
  // A pending selection after the call means the pick still waits for an answer, so onSelect is
  // held back here and confirmDownload calls it later.
  if (!viewModel->pendingDownloadSelection() && onSelect) onSelect(providerID, model);
}

void ModelListView::confirmDownload() const {
  // Has to be a copy taken first: confirmPendingDownload clears the pending selection, and
  // onSelect needs both ids afterwards.
  const auto pending = viewModel->pendingDownloadSelection();
  if (!pending) return;
  viewModel->confirmPendingDownload();
  if (onSelect) onSelect(pending->providerID, pending->model);
}

AnyView ModelListView::body(ViewContext& context) const {
  if (!viewModel) return EmptyView();
  context.observe(viewModel);
  const auto theme = kivo_ui::observeTheme(context);
  // Id of the provider being edited, empty while the editor is closed. Because it stores an id and
  // not a flag, the editor stays on the same provider even when another one is browsed meanwhile.
  const auto editing = context.state(std::optional<std::string>());
  // The closures below capture this shared pointer by value, so each of them keeps the selector
  // model alive on its own.
  const auto model = viewModel;
  const auto& providerID = model->selectedProviderID();

  std::vector<AnyView> rows{AnyView(ModelCategoryFilterBar{Binding<ModelCategory>(
                                [model] { return model->selectedCategory(); },
                                [model](ModelCategory category) { model->setSelectedCategory(category); }, model)}),
                            AnyView(kivo_ui::AppDivider{})};
  if (showsToolRow(*model)) {
    // Stays an empty function when the provider can't refresh. The id is copied into the closure,
    // so a press acts on the provider this row was built for.
    std::function<void()> refresh;
    if (model->providerSupportsModelRefresh(*providerID)) {
      refresh = [model, id = *providerID] { model->startRefreshingModels(id); };
    }
    std::function<void()> edit;
    if (model->providerHasEditableModels(*providerID)) edit = [editing, id = *providerID] { editing.set(id); };
    rows.push_back(AnyView(ModelSearchRow{
        Binding<std::string>([model] { return model->modelSearchText(); },
                             [model](std::string text) { model->setModelSearchText(std::move(text)); }, model),
        searchable(*model, providerID), std::move(refresh), std::move(edit)}));
    rows.push_back(AnyView(kivo_ui::AppDivider{}));
  }

  if (providerID) {
    // Fetched once per pass and captured by the row builder, so each row does a map lookup instead
    // of scanning the provider's records again.
    const auto infos = model->modelInfoMap(*providerID);
    const auto provider = model->providerInfo(*providerID);
    // Rows run their tap closures after this call has returned, so they capture a copy of the view
    // and not `this`.
    const ModelListView self = *this;
    AnyView list = ForEach(
        model->visibleModelIDs(*providerID), [](const std::string& id) { return id; },
        [self, model, infos, provider, providerID = *providerID](const std::string& id) {
          const auto found = infos.find(id);
          std::optional<kit_llm::LLMModelInfo> info;
          if (found != infos.end()) info = found->second;
          // A model without a record is still listed, with its raw id as the title;
          // visibleModelIDs sorts by the same fallback, so the order matches the titles on screen.
          return ModelListItem{info ? info->displayName : id,
                               id,
                               model->isSelected(providerID, id),
                               info,
                               provider && provider->recommendedUtilityModel == id,
                               model->downloadStatus(providerID, id),
                               [self, providerID, id] { self.handleModelSelection(providerID, id); }};
        });
    rows.push_back(ScrollView(LazyVStack(std::move(list), {.spacing = 4}).padding(8), Axes{false, true}, true)
                       .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}));
  } else {
    rows.push_back(VStack({Spacer(),
                           Text(modelSelectorLocalized("Select a provider"))
                               .font(kivo_ui::AppTypography::footnoteMedium)
                               .foregroundColor(theme->textTertiary()),
                           Spacer()})
                       .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}));
  }

  const ModelListView self = *this;
  const auto pending = model->pendingDownloadSelection();
  // Derived from the pending selection, with no flag of its own that could disagree with it.
  // Setting false drops the pending model; setting true is ignored, as there would be no model to
  // confirm.
  Binding<bool> confirming([model] { return model->pendingDownloadSelection().has_value(); },
                           [model](bool shown) {
                             if (!shown) model->dismissPendingDownload();
                           },
                           model);
  // Built on every pass, also with nothing pending, which is why the message is optional. The
  // Cancel button has an empty action; dropping the pending model is the job of the last callback
  // and of the binding above.
  ConfirmationDialog dialog{modelSelectorLocalized("Download this model?"),
                            pending ? std::optional(pending->confirmationMessage()) : std::nullopt,
                            {{modelSelectorLocalized("Download and Switch"), kivo_ui::AppButton::Style::primary,
                              [self] { self.confirmDownload(); }},
                             {modelSelectorLocalized("Cancel"), kivo_ui::AppButton::Style::secondary, {}}},
                            [model] { model->dismissPendingDownload(); }};

  Binding<bool> editorShown([editing] { return editing.get().has_value(); },
                            [editing](bool shown) {
                              if (!shown) editing.set(std::nullopt);
                            },
                            model);
  // Stays an empty view until an id is set, since the editor can't be built without one. Clearing
  // `editing` closes it, whether that comes from the editor, the binding or the sheet.
  AnyView editor;
  if (const auto id = editing.get())
    editor = AnyView(UserModelsEditorView{model, *id, [editing] { editing.set(std::nullopt); }});

  return VStack(std::move(rows), {.spacing = 0})
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()})
      .background(ColorView(theme->background()))
      .sheet(confirming, AnyView(std::move(dialog)))
      .sheet(editorShown, editor, [editing] { editing.set(std::nullopt); });
}

}  // namespace kivo::plugin_model_selector
