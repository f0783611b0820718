/*
 * Shows encoded pictures as a grid of thumbnails and opens a pressed one in a sheet with zoom
 * controls. The grid reads only headers, and each cell gets its decoded picture from a shared
 * cache keyed by the encoded bytes. Pressing a cell stores its picture in state that the grid
 * owns; a picture there presents the sheet, and clearing it dismisses the sheet. Pictures are held
 * by shared pointers, so one evicted from the cache stays alive while a cell or the sheet uses it.
 */
#include "KivoUI/Content/AppImagePreviewGrid.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/Animation.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

// The cache is built on the first call, and the language guarantees that this happens once even
// when threads race.
ImagePreviewCache& ImagePreviewCache::shared() {
  static ImagePreviewCache cache;
  return cache;
}

// Looks the bytes up under the lock, decodes without it, then locks again to store. A slow decode
// thus does not hold up other callers, at the price that two of them may decode the same bytes at
// once. Bytes that cannot be decoded give null and are not remembered, so a later call tries
// again.
std::shared_ptr<const DecodedImage> ImagePreviewCache::image(std::span<const std::uint8_t> bytes) {
  // Borrows the caller's bytes, so a hit copies nothing; an owned key is made only after a
  // successful decode.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  {
    const std::lock_guard lock(mutex_);
    // A hit leaves the order alone: eviction follows insertion, not use.
    if (const auto found = images_.find(view); found != images_.end()) return found->second;
  }
  auto decoded = decodeImage(bytes);
  if (!decoded) return nullptr;
  auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
  std::string key(view);
  // A picture that exceeds the whole budget by itself is returned without being stored, as storing
  // it would push out the others and still not fit.
  if (cost(key, *image) > budget_) return image;
  const std::lock_guard lock(mutex_);
  // Another caller may have stored the same bytes meanwhile: the later picture replaces it.
  if (const auto found = images_.find(key); found != images_.end()) {
    // Only the old cost is taken off here; the line after the branch adds the new one in both
    // cases. The key keeps its place in the queue and must not be queued twice, or eviction would
    // later look for an entry already gone.
    bytes_ -= cost(key, *found->second);
    found->second = image;
  } else {
    insertionOrder_.push_back(key);
    images_.emplace(key, image);
  }
  bytes_ += cost(key, *image);
  // Removes the oldest entries until both limits hold. With a budget of 100 and costs of 40 and 50
  // stored, adding 30 makes 120, so the 40 goes and 80 remain. The queue and the map hold the same
  // keys, which is why the lookup result is used without a test.
  while (insertionOrder_.size() > capacity_ || (bytes_ > budget_ && insertionOrder_.size() > 1)) {
    const auto oldest = images_.find(insertionOrder_.front());
    // The cost must be taken off before the erase, which ends the life of the entry it is computed
    // from.
    bytes_ -= cost(oldest->first, *oldest->second);
    images_.erase(oldest);
    insertionOrder_.pop_front();
  }
  return image;
}

std::size_t ImagePreviewCache::count() const {
  const std::lock_guard lock(mutex_);
  return images_.size();
}

std::size_t ImagePreviewCache::byteCount() const {
  const std::lock_guard lock(mutex_);
  return bytes_;
}

// Only asks: it neither decodes nor stores anything.
bool ImagePreviewCache::contains(std::span<const std::uint8_t> bytes) const {
  const std::lock_guard lock(mutex_);
  return images_.find(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != images_.end();
}

namespace {

// The preview of one picture: the zoom row over the picture in a two-axis scroll area.
struct ImagePreviewSheet {
  std::shared_ptr<const DecodedImage> image;
  std::function<void()> close;

  AnyView body(ViewContext& context) const {
    const auto zoom = context.state(ImagePreviewZoom{});
    const ImagePreviewZoom shown = zoom.get();
    // Turns a zoom step, given as a member function, into a button action. The action reads the
    // state when pressed, not the value drawn, so repeated presses build on each other; the change
    // is made on a copy and takes effect through set.
    auto change = [zoom](void (ImagePreviewZoom::*action)()) {
      return [zoom, action] {
        ImagePreviewZoom next = zoom.get();
        (next.*action)();
        zoom.set(next);
      };
    };
    // The zoom buttons are disabled at their limits according to the value drawn. The percentage
    // between them is itself a button that resets the zoom.
    const auto toolbar =
        HStack({AnyView(AppButton::iconOnly("minus.magnifyingglass", AppButton::Style::secondary, AppButton::Size::small,
                                            change(&ImagePreviewZoom::zoomOut))
                            .disabled(!shown.canZoomOut()))
                    .accessibilityIdentifier("imagePreview.zoomOut"),
                AnyView(AppButton(shown.percentText(), std::nullopt, AppButton::Style::secondary, AppButton::Size::small, false,
                                  change(&ImagePreviewZoom::reset)))
                    .frame(FlexibleFrame{.minWidth = 48})
                    .accessibilityIdentifier("imagePreview.reset"),
                AnyView(AppButton::iconOnly("plus.magnifyingglass", AppButton::Style::secondary, AppButton::Size::small,
                                            change(&ImagePreviewZoom::zoomIn))
                            .disabled(!shown.canZoomIn()))
                    .accessibilityIdentifier("imagePreview.zoomIn"),
                Spacer(),
                AnyView(AppButton(localizedUIString("Close"), std::nullopt, AppButton::Style::secondary, AppButton::Size::small, false, close))
                    .accessibilityIdentifier("imagePreview.close")
                    // Escape presses Close: the shortcut sits on a button of the same action behind it.
                    .background(Button(EmptyView(), close).keyboardShortcut({Key::escape(), KeyModifier::none}).accessibilityHidden())},
               {.spacing = 8})
            .padding(EdgeInsets::symmetric(16, 12));
    // The scale is drawn only, so the scroll range stays the picture's own; it always eases.
    // A pinch multiplies the magnification it began at; its end keeps what it shows.
    const auto viewport = ScrollView(Image(image, true, ContentMode::fit)
                                         .scaleEffect(shown.scale)
                                         .animation(Animation::easeInOut(0.15), shown.scale)
                                         .padding(20)
                                         .accessibilityIdentifier("imagePreview.image"),
                                     Axes{true, true})
                              .gesture(MagnificationGesture{.onChanged =
                                                                [zoom](double magnification) {
                                                                  ImagePreviewZoom next = zoom.get();
                                                                  next.pinchChanged(magnification);
                                                                  zoom.set(next);
                                                                },
                                                            .onEnded =
                                                                [zoom](double) {
                                                                  ImagePreviewZoom next = zoom.get();
                                                                  next.pinchEnded();
                                                                  zoom.set(next);
                                                                }})
                              .accessibilityIdentifier("imagePreview.viewport");
    return VStack({toolbar, AnyView(AppDivider{Axis::horizontal}), viewport}, {.spacing = 0})
        .frame(FlexibleFrame{.minWidth = 640, .minHeight = 480});
  }
};

}  // namespace

namespace {

// One thumbnail, made when its row comes into view: it asks the shared cache for its picture once
// and keeps it while its buffer stays the same.
struct PreviewCell {
  ImageBytes bytes;
  // The position in the caller's list, not among the cells shown; it ends the accessibility
  // identifier.
  std::size_t index = 0;
  // Handle to the grid's state; the cell writes the pressed picture into it.
  State<std::shared_ptr<const DecodedImage>> previewing;
  Color outline;
  std::string tooltip;
  // Leaves out previewing, which the cell only writes to and which does not affect how it looks.
  bool operator==(const PreviewCell& other) const {
    return bytes == other.bytes && index == other.index && outline == other.outline && tooltip == other.tooltip;
  }

  // The picture together with the buffer it came from, so that a changed buffer can be noticed.
  struct Decoded {
    ImageBytes bytes;
    std::shared_ptr<const DecodedImage> image;
  };

  AnyView body(ViewContext& context) const {
    const auto decoded = context.state(std::make_shared<Decoded>()).get();
    // Written through the pointer and not by setting the state. The buffer is recorded even when
    // decoding fails, so a broken picture is not decoded again at every draw.
    if (decoded->bytes != bytes) *decoded = {bytes, bytes ? ImagePreviewCache::shared().image(*bytes) : nullptr};
    const auto image = decoded->image;
    // A header can pass the grid's probe although the full decode fails; such a cell stays in the
    // grid but shows nothing.
    if (!image) return EmptyView();
    const ShapeOutline rounded = ShapeOutline::roundedRectangle(8);
    const auto thumbnail = Image(image, true, ContentMode::fill)
                               .frame(180.0, 120.0)
                               .clipped()
                               .clipShape(rounded)
                               .overlay(Shape(rounded, std::nullopt, outline));
    return Button(thumbnail, [previewing = previewing, image] { previewing.set(image); })
        .help(tooltip)
        .accessibilityIdentifier("imagePreview.thumbnail." + std::to_string(index))
        .frame(FlexibleFrame{.minWidth = 0, .maxWidth = infinity, .alignment = Alignment::leading()});
  }
};

}  // namespace

AnyView AppImagePreviewGrid::body(ViewContext& context) const {
  const auto previewing = context.state(std::shared_ptr<const DecodedImage>());
  // Resolved here for the current colour scheme. The outline takes part in the cells' comparison,
  // so a different colour makes them unequal to their earlier selves.
  const Color outline = KivoPlatform::primaryColor().resolved(context.environment().colorScheme).withOpacity(0.08);
  struct Cell {
    std::size_t index;
    ImageBytes bytes;
  };
  // Entries that are no picture make no cell, so the pictures after them close up. Only their
  // headers are read here; a cell decodes its picture when it comes into view.
  std::vector<Cell> cells;
  // Null entries are skipped before the dereference. Each cell keeps its original position: if
  // entry 1 of three is no picture, the cells carry 0 and 2, and the last one's identity does not
  // depend on whether entry 1 is shown.
  for (std::size_t i = 0; i < imageDataList.size(); ++i)
    if (imageDataList[i] && probeImage(*imageDataList[i])) cells.push_back({i, imageDataList[i]});
  const std::string tooltip = localizedUIString("Click to preview image");
  auto grid = LazyVGrid({GridItem::adaptive(120, 220)},
                        ForEach(
                            std::move(cells), [](const Cell& cell) { return static_cast<std::int64_t>(cell.index); },
                            [previewing, outline, tooltip](const Cell& cell) {
                              return AnyView(PreviewCell{cell.bytes, cell.index, previewing, outline, tooltip});
                            }),
                        8);
  // Presentation is derived from the stored picture, so there is no separate flag to keep in step.
  // Setting false clears the picture; setting true does nothing, because it names no picture to
  // show.
  const Binding<bool> presented([previewing] { return previewing.get() != nullptr; },
                                [previewing](bool shown) {
                                  if (!shown) previewing.set(nullptr);
                                });
  const auto image = previewing.get();
  // The sheet gets its own pointer to the picture, and its close action clears the same state that
  // the binding reads. Without a picture the content is an empty view.
  return grid.sheet(presented, image ? AnyView(ImagePreviewSheet{image, [previewing] { previewing.set(nullptr); }}) : AnyView());
}

}  // namespace kivo::kivo_ui
