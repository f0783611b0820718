/*
 * Lays out a settings page with a project list beside a detail area, under a header row with the
 * selected name and the page's buttons. The body builds the pieces from the inside out and moves
 * them into their parents, so a local is spent once it is placed. Selection is not stored here: a
 * row's action passes its path to choose, and the highlight follows selectedPath. The finished
 * page is then widened over the margins around it.
 */
#include "KivoUI/Settings/AppProjectSplitPage.hpp"

#include <utility>

#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Settings/AppSettingsContentScaffold.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// Top-leading alignment keeps content smaller than the area in the corner; the default would
// centre it.
const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};

// Flexible in height only; the caller sets the width, 300 for the projects and all remaining room
// for the detail.
AnyView panel(AnyView content) {
  return appSurface(std::move(content), AppSurfaceStyle::of(AppSurfaceStyle::Kind::panel), 0, std::nullopt)
      .frame(FlexibleFrame{.maxHeight = infinity});
}

// Sets no font or colour, so symbol and text both take those of the row they are placed in.
AnyView label(const std::string& systemImage, const std::string& title) {
  return HStack({Symbol(systemImage), Text(title).lineLimit(1)}, {.spacing = 4});
}

}  // namespace

AnyView AppTiledRowLabel::body(ViewContext& context) const {
  // Being accented changes the symbol's colour alone; the tile and both texts look the same either
  // way.
  const Color symbolColor =
      accented ? detail::platformColor(context, AppTheme::Colors::accent()) : detail::secondaryLabel(context);
  const Color secondary = detail::secondaryLabel(context);
  // The fixed frame gives symbols of different widths the same tile, so with the row spacing of 10
  // the titles all start 34 points in.
  AnyView tile = Symbol(systemImage)
                     .font(Font::system(13, FontWeight::semibold))
                     .foregroundColor(symbolColor)
                     .frame(24.0, 24.0)
                     .background(RoundedRectangle(6, detail::primaryLabel(context).withOpacity(0.06)));
  AnyView texts =
      VStack({Text(title)
                  .font(Font::system(13, FontWeight::medium))
                  .foregroundColor(detail::primaryLabel(context))
                  .lineLimit(1),
              Text(subtitle).font(Font::system(11, FontWeight::regular)).foregroundColor(secondary).lineLimit(1)},
             {.alignment = HorizontalAlignment::leading, .spacing = 2});
  // The spacer pushes tile and texts to the leading edge and may shrink to nothing, leaving a long
  // path the full width.
  return HStack({std::move(tile), std::move(texts), Spacer(0)}, {.spacing = 10});
}

// Takes all the room offered and centres the spinner in it, so the top-leading frame that body
// puts round the detail does not pull it into the corner.
AnyView AppProjectSplitPage::loadingDetail() {
  return AnyView(ActivitySpinner{}).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
}

// The title is shown as given. The body also uses this for an empty project list.
AnyView AppProjectSplitPage::emptyDetail(std::string systemImage, std::string title) {
  return AnyView(AppEmptyState::make(std::move(systemImage), ContentText::verbatim(std::move(title)), std::nullopt,
                                     AppEmptyState::Size::regular))
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
}

AnyView AppProjectSplitPage::body(ViewContext& context) const {
  const auto ui = observeTheme(context).wrappedValue();

  std::vector<AnyView> headerItems;
  // Without a selection the row begins with the spacer, so the buttons stay at the trailing edge
  // in both cases.
  if (selectedName) headerItems.push_back(label("folder", *selectedName));
  headerItems.push_back(Spacer());
  for (const auto& button : headerButtons) headerItems.push_back(button);
  AnyView header = HStack(std::move(headerItems), {.spacing = 10})
                       .font(AppTypography::caption)
                       .foregroundColor(ui->textSecondary())
                       .padding(EdgeInsets{0, 24, 12, 24});

  AnyView projectsContent;
  if (projects.empty()) {
    projectsContent = emptyDetail("folder", noProjectsText);
  } else {
    // Copies for the row closures, which can run after body has returned; capturing them instead
    // of this keeps the rows independent of the page value's lifetime.
    const auto selected = selectedPath;
    const auto onChoose = choose;
    const auto prefix = identifier;
    projectsContent =
        ScrollView(LazyVStack(ForEach(
                                  projects, [](const Project& project) { return project.path; },
                                  [selected, onChoose, prefix](const Project& project) {
                                    // The path is both identity and selection key, so two projects
                                    // of the same name stay distinct: with "/a/x" selected, "/b/x"
                                    // is not highlighted. No selection highlights no row.
                                    const bool isSelected = selected && *selected == project.path;
                                    return AnyView(AppListRow(
                                                       isSelected, std::nullopt,
                                                       [onChoose, path = project.path] {
                                                         // Calling an empty std::function would throw, so
                                                         // without a handler choosing a row does nothing.
                                                         if (onChoose) onChoose(path);
                                                       },
                                                       AnyView(AppTiledRowLabel{"folder", project.name, project.path,
                                                                                isSelected})))
                                        .accessibilitySelected(isSelected)
                                        .accessibilityIdentifier(prefix + ".project." + project.path);
                                  }),
                              {.spacing = 4})
                       .padding(8))
            .frame(FlexibleFrame{.maxHeight = infinity});
  }
  AnyView projectsColumn = panel(VStack({std::move(projectsContent)}, {.spacing = 0})).frame(300.0, std::nullopt);

  AnyView detailHeader = HStack({label(detailSymbol, detailTitle), Spacer()})
                             .font(AppTypography::caption)
                             .foregroundColor(ui->textSecondary())
                             .padding(EdgeInsets{8, 12, 8, 12})
                             .background(ColorView(ui->background()));
  // The header keeps its own height and the detail fills what is left below it, without a gap.
  AnyView detailColumn = panel(VStack({std::move(detailHeader), detail.frame(fill)},
                                      {.alignment = HorizontalAlignment::leading, .spacing = 0}))
                             .frame(fill);

  AnyView columns =
      HStack({std::move(projectsColumn), AnyView(AppDivider{Axis::vertical}), std::move(detailColumn)}, {.spacing = 0})
          .frame(FlexibleFrame{.maxHeight = infinity});
  AnyView page = VStack({std::move(header), AnyView(AppDivider{Axis::horizontal}), std::move(columns)}, {.spacing = 0});
  constexpr double margin = AppSettingsContentScaffold::margin;
  // Undoes the side margins: the page is made wider by two margins and moved left by one. With a
  // margin of 24 and 700 points offered, it would be 748 wide and run from -24 to 724. Leading
  // alignment is needed, as a centred frame would already have shifted the page. The page is
  // captured by copy because the reader calls this once a size is known.
  return GeometryReader([page](Size size) {
           return page.frame(size.width + 2 * margin, std::nullopt, Alignment::topLeading())
               .offset(-margin, 0)
               .frame(fill);
         })
      .accessibilityIdentifier(identifier);
}

}  // namespace kivo::kivo_ui
