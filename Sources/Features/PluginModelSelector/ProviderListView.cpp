/*
 * Builds the provider pane from the selector model: a scope picker and a search field, and below
 * them a note, an empty state or the scrolling list. The view keeps no state of its own: the
 * controls read and write the model through bindings, and a row click hands the model a provider
 * id. When the pane appears, the model settles its scope first and the browsed provider second.
 * After that, a change of either one makes the model realign the other.
 */
#include "PluginModelSelector/ProviderListView.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"
#include "PluginModelSelector/ProviderListControls.hpp"

namespace kivo::plugin_model_selector {

using kit_llm::LLMProviderInfo;
using kit_llm::LLMProviderType;
using namespace ui_core;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Takes all the space offered, so the note, the empty state and the list fill what the search
// field leaves.
const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity};

// A row of the list: a provider, or (without one) the header above the relays.
struct Entry {
  // Empty for the header row, so code that reads the provider must test it first.
  std::optional<LLMProviderInfo> provider;
};

// In the cloud scope, separate passes group the providers and keep the given order inside both
// groups: relay R1, service C1, relay R2 becomes C1, header, R1, R2. Providers that are neither
// kind are left out there. The other scopes keep the list as it comes.
std::vector<Entry> entries(const std::vector<LLMProviderInfo>& visible, ProviderScope scope) {
  std::vector<Entry> out;
  if (scope != ProviderScope::cloud) {
    for (const auto& info : visible) out.push_back({info});
    return out;
  }
  for (const auto& info : visible)
    if (info.providerType == LLMProviderType::cloudService) out.push_back({info});
  // Without a relay no header is added, so it never stands above an empty group.
  const bool anyRelay =
      std::ranges::any_of(visible, [](const auto& info) { return info.providerType == LLMProviderType::relay; });
  if (!anyRelay) return out;
  out.push_back({});
  for (const auto& info : visible)
    if (info.providerType == LLMProviderType::relay) out.push_back({info});
  return out;
}

AnyView relayHeader(const kivo_ui::KivoTheme& theme) {
  const auto hairline = [&] {
    // Equal minimum and maximum heights pin the line at 1, while the open width lets the two lines
    // share what the title leaves.
    return Rectangle(theme->divider()).frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 1, .maxHeight = 1});
  };
  const std::string title = modelSelectorLocalized("Relay");
  return HStack({hairline(),
                 Text(title).font(kivo_ui::AppTypography::caption2).foregroundColor(theme->textSecondary()).fixedSize(),
                 hairline()},
                {.spacing = 8})
      .padding(EdgeInsets{6, 4, 6, 4})
      .accessibilityElement(AccessibilityChildBehavior::combine)
      .accessibilityLabel(title);
}

AnyView centredNote(const kivo_ui::KivoTheme& theme, const char* key) {
  return VStack({Spacer(),
                 Text(modelSelectorLocalized(key))
                     .font(kivo_ui::AppTypography::footnoteMedium)
                     .foregroundColor(theme->textTertiary()),
                 Spacer()})
      .frame(fill);
}

}  // namespace

AnyView ProviderListView::body(ViewContext& context) const {
  if (!viewModel) return EmptyView();
  context.observe(viewModel);
  const auto theme = kivo_ui::observeTheme(context);
  const auto model = viewModel;

  // The closures hold the shared model rather than this view, so they still work after this call
  // has returned.
  std::vector<AnyView> rows{AnyView(ProviderScopeFilterRow{Binding<ProviderScope>(
                                [model] { return model->selectedScope(); },
                                [model](ProviderScope scope) { model->setSelectedScope(scope); }, model)}),
                            AnyView(kivo_ui::AppDivider{}),
                            AnyView(ProviderSearchRow{Binding<std::string>(
                                [model] { return model->providerSearchText(); },
                                [model](std::string text) { model->setProviderSearchText(std::move(text)); }, model)}),
                            AnyView(kivo_ui::AppDivider{})};

  const auto visible = model->visibleProviders();
  // The order of the cases matters. The star state needs an empty search text, so a search without
  // a match in the frequent scope falls through to the list, which then has no rows.
  if (model->providerInfos().empty()) {
    rows.push_back(centredNote(theme, "No providers available"));
  } else if (visible.empty() && model->selectedScope() == ProviderScope::frequent &&
             model->providerSearchText().empty()) {
    rows.push_back(
        AnyView(kivo_ui::AppEmptyState::make(
                    "star", kivo_ui::ContentText::verbatim(modelSelectorLocalized("No frequent providers yet")),
                    kivo_ui::ContentText::verbatim(
                        modelSelectorLocalized("As you use Kivo, your frequently used providers will appear here.")),
                    kivo_ui::AppEmptyState::Size::regular))
            .frame(fill));
  } else {
    AnyView list = ForEach(
        entries(visible, model->selectedScope()),
        [](const Entry& entry) {
          // The header has no provider id and needs a key of its own; one fixed key is enough,
          // because entries adds at most one header.
          return entry.provider ? entry.provider->id : std::string("kivo.model-selector.relay-header");
        },
        [model, theme](const Entry& entry) -> AnyView {
          if (!entry.provider) return relayHeader(theme);
          const auto& info = *entry.provider;
          // Copied, because the closures below run on a later click and must not depend on the
          // entry.
          const std::string id = info.id;
          // The count is passed explicitly, so the row shows the size of modelIDs and not the
          // number in the provider's record.
          return AnyView(ProviderListItem{info, model->selectedProviderID() == id, model->activeProviderID() == id,
                                          [model, id] { model->setSelectedProviderID(id); }, model->modelIDs(id).size(),
                                          model->providerSupportsModelRefresh(id),
                                          [model, id] { model->startRefreshingModels(id); }});
        });
    rows.push_back(
        ScrollView(LazyVStack(std::move(list), {.spacing = 4}).padding(8), Axes{false, true}, true).frame(fill));
  }

  return VStack(std::move(rows), {.spacing = 0})
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()})
      .background(ColorView(theme->background()))
      .onAppear([model] {
        // The scope comes first because it decides which providers are visible; the second call
        // then works on the final scope.
        model->applyDefaultScope();
        model->ensureBrowsedProviderVisible();
      })
      .onChange(model->selectedProviderID(), [model] { model->alignScopeWithBrowsedProvider(); })
      .onChange(model->selectedScope(), [model] { model->ensureBrowsedProviderVisible(); });
}

}  // namespace kivo::plugin_model_selector
