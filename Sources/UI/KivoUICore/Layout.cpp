// The layout pass. One rule everywhere: the parent proposes a size, the child chooses its own, the
// parent places it. sizeThatFits() answers a child's choice for a proposal (cached per node until
// something below it changes); place() writes frames, top down.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {

bool isLayoutEmpty(const Node& node);

namespace {

constexpr double defaultSpacing = 8;
constexpr double defaultSpacerLength = 8;
constexpr double defaultFlexibleLength = 10;  // shapes and readers offered nothing

double along(Size size, Axis axis) { return axis == Axis::horizontal ? size.width : size.height; }
double across(Size size, Axis axis) { return axis == Axis::horizontal ? size.height : size.width; }
Size makeSize(Axis axis, double alongLength, double acrossLength) {
  return axis == Axis::horizontal ? Size{alongLength, acrossLength} : Size{acrossLength, alongLength};
}
ProposedSize makeProposal(Axis axis, std::optional<double> alongLength, std::optional<double> acrossLength) {
  return axis == Axis::horizontal ? ProposedSize{alongLength, acrossLength} : ProposedSize{acrossLength, alongLength};
}
std::optional<double> acrossProposal(const ProposedSize& p, Axis axis) {
  return axis == Axis::horizontal ? p.height : p.width;
}

double alignOffset(HorizontalAlignment alignment, double container, double child) {
  switch (alignment) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return (container - child) / 2;
    case HorizontalAlignment::trailing: return container - child;
  }
  return 0;
}
double alignOffset(VerticalAlignment alignment, double container, double child) {
  switch (alignment) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::bottom: return container - child;
    default: return (container - child) / 2;
  }
}
// Where a child of `child`'s size sits in a container of `container`'s, relative to its origin.
Rect alignedIn(const Alignment& alignment, Size container, Size child) {
  return {alignOffset(alignment.horizontal, container.width, child.width),
          alignOffset(alignment.vertical, container.height, child.height), child.width, child.height};
}

bool isTransparentMulti(const Node& node) {
  if (node.kind == NodeKind::group) return !(node.children.size() == 1 && !isTransparentMulti(*node.children[0]));
  if (node.kind == NodeKind::view) return node.children.size() == 1 && isTransparentMulti(*node.children[0]);
  return false;
}

// A group or view with one child lays out as that child.
bool isPassThrough(const Node& node) {
  return (node.kind == NodeKind::view || node.kind == NodeKind::group || node.kind == NodeKind::button) &&
         !isTransparentMulti(node);
}

// Kinds whose placement places nothing below them and does not depend on the visible part of the
// window (a text measures itself at a new width, the others do nothing).
bool placesNothing(NodeKind kind) {
  switch (kind) {
    case NodeKind::empty:
    case NodeKind::text:
    case NodeKind::symbol:
    case NodeKind::image:
    case NodeKind::shape:
    case NodeKind::color:
    case NodeKind::material:
    case NodeKind::spacer:
    case NodeKind::textField:
    case NodeKind::hosted: return true;
    default: return false;
  }
}

bool isLazyKind(NodeKind kind) {
  return kind == NodeKind::lazyVStack || kind == NodeKind::lazyHStack || kind == NodeKind::lazyVGrid;
}

std::optional<Axis> stackAxisOf(const Node& node) {
  for (const Node* p = node.parent; p; p = p->parent) {
    if (p->kind == NodeKind::hstack || p->kind == NodeKind::lazyHStack) return Axis::horizontal;
    if (p->kind == NodeKind::vstack || p->kind == NodeKind::lazyVStack) return Axis::vertical;
    if (p->kind != NodeKind::view && p->kind != NodeKind::group) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> finite(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

// A list borrowed from a pass's spare lists and given back when it goes out of scope: the nested
// stacks of a page each need their children and sizes for a moment, and the lists keep their
// memory from one stack to the next instead of being allocated anew for each.
template <class T>
class Scratch {
 public:
  explicit Scratch(std::vector<std::vector<T>>& spare) : spare_(spare) {
    if (!spare_.empty()) {
      list_ = std::move(spare_.back());
      spare_.pop_back();
      list_.clear();
    }
  }
  ~Scratch() {
    try {
      spare_.push_back(std::move(list_));
    } catch (...) {  // out of memory: the list is freed instead
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::vector<T>& operator*() { return list_; }
  std::vector<T>* operator->() { return &list_; }

 private:
  std::vector<std::vector<T>>& spare_;
  std::vector<T> list_;
};

// A stack child's place in the distribution of the free length.
struct StackEntry {
  std::size_t index;
  double priority;
  double minimum;
  double flexibility;
  bool spacer;
};

struct LayoutPass {
  ViewGraph::Impl& impl;
  const TextMeasurer& measurer;
  double time;
  std::vector<std::vector<Node*>> spareNodeLists{};
  std::vector<std::vector<Size>> spareSizeLists{};
  std::vector<std::vector<StackEntry>> spareEntryLists{};

  // ---- sizes

  Size sizeThatFits(Node& node, const ProposedSize& proposal) {
    // A text answers by its finite width alone and a symbol by nothing offered, so the heights a
    // stack probes with (none, zero, infinity, a share) share one cached answer.
    ProposedSize p = proposal;
    if (node.kind == NodeKind::text) p = {finite(proposal.width), std::nullopt};
    else if (node.kind == NodeKind::symbol) p = {};
    if (node.sizeCacheCount) {
      // The lengths the node's size does not depend on are not part of the key: a stack's probes
      // of a box of fixed size, at zero, at infinity and at its share, are one entry.
      const double width = keyLength(p.width, node.sizeIndependence & Node::sizeIndependentOfWidth);
      const double height = keyLength(p.height, node.sizeIndependence & Node::sizeIndependentOfHeight);
      for (std::uint8_t i = 0; i < node.sizeCacheCount; ++i)
        if (sameLength(node.sizeCache[i].width, width) && sameLength(node.sizeCache[i].height, height))
          return node.sizeCache[i].size;
    }
    std::uint8_t independence = 0;
    const Size size = compute(node, p, independence);
    // An emptied cache fills from its first slot again: the lookup reads the first `count` slots,
    // so an entry written further on would leave a stale one of an earlier layout in front of it.
    if (node.sizeCacheCount == 0) node.sizeCacheNext = 0;
    node.sizeIndependence = independence;
    node.sizeCache[node.sizeCacheNext] = {keyLength(p.width, independence & Node::sizeIndependentOfWidth),
                                          keyLength(p.height, independence & Node::sizeIndependentOfHeight), size};
    node.sizeCacheNext = std::uint8_t((node.sizeCacheNext + 1) % node.sizeCache.size());
    node.sizeCacheCount = std::uint8_t(std::min<std::size_t>(node.sizeCacheCount + 1, node.sizeCache.size()));
    return size;
  }

  // A proposed length as the cache keeps it: unspecified where it is not given or where the size
  // does not depend on it.
  static double keyLength(std::optional<double> length, bool ignored) {
    return length && !ignored ? *length : unspecifiedLength;
  }
  // A NaN of a payload no arithmetic makes.
  static constexpr double unspecifiedLength = std::bit_cast<double>(std::uint64_t{0x7ff8'4b69'766f'0001});
  static bool sameLength(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

  // The axes a child's size does not depend on, as far as its cache knows.
  static std::uint8_t independenceOf(const Node& child) { return child.sizeCacheCount ? child.sizeIndependence : 0; }
  static constexpr std::uint8_t independentOfBoth = Node::sizeIndependentOfWidth | Node::sizeIndependentOfHeight;

  Scratch<Node*> nodeList() { return Scratch<Node*>(spareNodeLists); }
  Scratch<Size> sizeList() { return Scratch<Size>(spareSizeLists); }

  // The node's size for `p`, and in `independence` the axes of the proposal it does not depend on
  // (left at none where that is not known).
  Size compute(Node& node, const ProposedSize& p, std::uint8_t& independence) {
    switch (node.kind) {
      case NodeKind::view:
      case NodeKind::group:
      case NodeKind::button:
        if (isPassThrough(node)) {
          if (node.children.empty()) {
            independence = independentOfBoth;
            return {};
          }
          const Size size = sizeThatFits(*node.children[0], p);
          independence = independenceOf(*node.children[0]);
          return size;
        }
        return zstackSize(node, p, &independence);
      case NodeKind::empty: independence = independentOfBoth; return {};
      case NodeKind::text: {
        independence = Node::sizeIndependentOfHeight;
        const auto metrics = measurer.measureFitting(*node.payloadAs<TextSpec>(), finite(p.width));
        return metrics.size;
      }
      case NodeKind::symbol: independence = independentOfBoth; return measurer.measureSymbol(*node.payloadAs<SymbolSpec>());
      case NodeKind::image:
        if (!node.payloadAs<ImageSpec>()->resizable) independence = independentOfBoth;
        return imageSize(*node.payloadAs<ImageSpec>(), p);
      case NodeKind::shape:
      case NodeKind::color:
      case NodeKind::material: return p.replacingUnspecified({defaultFlexibleLength, defaultFlexibleLength});
      case NodeKind::spacer: {
        const double minimum = node.payloadAs<SpacerSpec>()->minLength.value_or(defaultSpacerLength);
        const auto axis = stackAxisOf(node);
        if (!axis) return {std::max(minimum, p.width.value_or(minimum)), std::max(minimum, p.height.value_or(minimum))};
        const double length = std::max(minimum, p.along(*axis).value_or(minimum));
        return makeSize(*axis, length, 0);
      }
      case NodeKind::textField: {
        const auto& field = *node.payloadAs<TextFieldSpec>();
        const double line = measurer.lineHeight(field.font);
        TextSpec prompt{field.prompt};
        prompt.font = field.font;
        const double width = finite(p.width).value_or(measurer.measure(prompt, std::nullopt).size.width);
        const double height = field.multiline ? std::max(line, finite(p.height).value_or(line)) : line;
        return {width, height};
      }
      case NodeKind::hosted: {
        const auto& hosted = *node.payloadAs<HostedSpec>();
        const Size ideal = hosted.description ? hosted.description->idealSize() : Size{};
        return {finite(p.width).value_or(ideal.width), finite(p.height).value_or(ideal.height)};
      }
      case NodeKind::hstack:
      case NodeKind::vstack: {
        auto sizes = sizeList();
        auto children = nodeList();
        return stackLayout(node, p, *sizes, *children, &independence);
      }
      case NodeKind::zstack: return zstackSize(node, p, &independence);
      case NodeKind::lazyVStack:
      case NodeKind::lazyHStack:
      case NodeKind::lazyVGrid: return lazySize(node, p);
      case NodeKind::scroll: {
        if (node.children.empty()) return {};
        const auto& scroll = *node.payloadAs<ScrollSpec>();
        const Size content = sizeThatFits(*node.children[0], contentProposal(scroll, p));
        Size size{finite(p.width).value_or(content.width), finite(p.height).value_or(content.height)};
        if (const auto most = scroll.fitsContentUpTo) {
          if (scroll.axes.horizontal) size.width = std::min({size.width, content.width, *most});
          if (scroll.axes.vertical) size.height = std::min({size.height, content.height, *most});
        }
        return size;
      }
      case NodeKind::geometryReader:
        return {finite(p.width).value_or(defaultFlexibleLength), finite(p.height).value_or(defaultFlexibleLength)};
      case NodeKind::padding: {
        const auto& insets = node.payloadAs<PaddingSpec>()->insets;
        const Size child = node.children.empty() ? Size{} : sizeThatFits(*node.children[0], inset(p, insets));
        independence = node.children.empty() ? independentOfBoth : independenceOf(*node.children[0]);
        return {child.width + insets.leading + insets.trailing, child.height + insets.top + insets.bottom};
      }
      case NodeKind::frame: {
        const auto& frame = *node.payloadAs<FrameSpec>();
        if (frame.width && frame.height) {
          independence = independentOfBoth;
          return {*frame.width, *frame.height};
        }
        const Size child = sizeThatFits(*node.children[0], {frame.width ? frame.width : p.width, frame.height ? frame.height : p.height});
        // A length the frame sets is the child's proposal on that axis whatever the frame is offered.
        independence = std::uint8_t(independenceOf(*node.children[0]) | (frame.width ? Node::sizeIndependentOfWidth : 0) |
                                    (frame.height ? Node::sizeIndependentOfHeight : 0));
        return {frame.width.value_or(child.width), frame.height.value_or(child.height)};
      }
      case NodeKind::flexFrame: {
        const auto& frame = *node.payloadAs<FlexibleFrame>();
        const Size child = sizeThatFits(*node.children[0], flexChildProposal(frame, p));
        return {flexLength(frame.minWidth, frame.idealWidth, frame.maxWidth, p.width, child.width),
                flexLength(frame.minHeight, frame.idealHeight, frame.maxHeight, p.height, child.height)};
      }
      case NodeKind::fixedSize: {
        const auto& fixed = *node.payloadAs<FixedSizeSpec>();
        const Size size =
            sizeThatFits(*node.children[0], {fixed.horizontal ? std::nullopt : p.width, fixed.vertical ? std::nullopt : p.height});
        independence = std::uint8_t(independenceOf(*node.children[0]) | (fixed.horizontal ? Node::sizeIndependentOfWidth : 0) |
                                    (fixed.vertical ? Node::sizeIndependentOfHeight : 0));
        return size;
      }
      case NodeKind::overlay:
      case NodeKind::background:
      case NodeKind::mask: {
        const Size size = sizeThatFits(*node.children[0], p);
        independence = independenceOf(*node.children[0]);
        return size;
      }
    }
    return {};
  }

  static ProposedSize inset(const ProposedSize& p, const EdgeInsets& insets) {
    auto shrink = [](std::optional<double> length, double by) -> std::optional<double> {
      if (!length) return std::nullopt;
      return std::max(0.0, *length - by);
    };
    return {shrink(p.width, insets.leading + insets.trailing), shrink(p.height, insets.top + insets.bottom)};
  }

  static ProposedSize contentProposal(const ScrollSpec& scroll, const ProposedSize& p) {
    return {scroll.axes.horizontal ? std::nullopt : p.width, scroll.axes.vertical ? std::nullopt : p.height};
  }

  // The proposal a flexible frame passes on: the offer (its ideal where nothing is offered) kept
  // within the bounds it sets.
  static ProposedSize flexChildProposal(const FlexibleFrame& f, const ProposedSize& p) {
    auto axis = [](std::optional<double> offer, std::optional<double> minimum, std::optional<double> ideal,
                   std::optional<double> maximum) -> std::optional<double> {
      std::optional<double> length = offer ? offer : ideal;
      if (!length) return std::nullopt;
      if (maximum) length = std::min(*length, *maximum);
      if (minimum) length = std::max(*length, *minimum);
      return length;
    };
    return {axis(p.width, f.minWidth, f.idealWidth, f.maxWidth), axis(p.height, f.minHeight, f.idealHeight, f.maxHeight)};
  }

  // The frame's own length on one axis: the child's, pulled towards the offer by the bounds set.
  static double flexLength(std::optional<double> minimum, std::optional<double> ideal, std::optional<double> maximum,
                           std::optional<double> offer, double child) {
    if (!minimum && !maximum) return offer || !ideal ? child : *ideal;
    const double proposed = offer ? *offer : ideal.value_or(child);
    double length = child;
    if (minimum) length = std::max(*minimum, std::min(length, proposed));
    if (maximum) length = std::min(*maximum, std::max(length, proposed));
    if (minimum) length = std::max(length, *minimum);
    return std::isfinite(length) ? length : child;
  }

  static Size imageSize(const ImageSpec& image, const ProposedSize& p) {
    if (!image.resizable) return image.naturalSize;
    if (!image.contentMode) return p.replacingUnspecified(image.naturalSize);
    const Size natural = image.naturalSize;
    if (natural.width <= 0 || natural.height <= 0) return p.replacingUnspecified(natural);
    const auto w = finite(p.width), h = finite(p.height);
    if (!w && !h) return natural;
    const double sx = w ? *w / natural.width : infinity;
    const double sy = h ? *h / natural.height : infinity;
    double scale = *image.contentMode == ContentMode::fit ? std::min(sx, sy) : std::max(std::isfinite(sx) ? sx : 0, std::isfinite(sy) ? sy : 0);
    if (!std::isfinite(scale)) scale = std::isfinite(sx) ? sx : sy;
    return {natural.width * scale, natural.height * scale};
  }

  // Each child is offered `p`: the size depends on an axis where some child's does.
  Size zstackSize(const Node& node, const ProposedSize& p, std::uint8_t* independence) {
    auto children = nodeList();
    collectLayoutChildren(node, *children);
    Size size;
    std::uint8_t shared = independentOfBoth;
    for (Node* child : *children) {
      const Size s = sizeThatFits(*child, p);
      shared &= independenceOf(*child);
      size.width = std::max(size.width, s.width);
      size.height = std::max(size.height, s.height);
    }
    *independence = shared;
    return size;
  }

  // The stack's size for `p`, with each child's chosen size in `sizes`: the free length goes to the
  // children by layout priority, and within a priority to the least flexible first, each offered an
  // equal share of what is left. Spacers of a priority come after its other children and keep only
  // their minimum from them: a text beside a spacer is offered all the width the spacer's minimum
  // leaves, not half of it.
  // `children` gets the stack's layout children, in the order of `sizes`; `independence` (if given)
  // the axes the stack's size does not depend on: those where no child's does (children whose length
  // along the axis is the same at every offer take it at every share, so the shares do not count).
  Size stackLayout(Node& node, const ProposedSize& p, std::vector<Size>& sizes, std::vector<Node*>& children,
                   std::uint8_t* independence = nullptr) {
    const auto& stack = *node.payloadAs<StackSpec>();
    const Axis axis = stack.axis;
    children.clear();
    collectLayoutChildren(node, children);
    sizes.assign(children.size(), Size{});
    if (children.empty()) {
      if (independence) *independence = independentOfBoth;
      return {};
    }
    const double spacing = stack.spacing.value_or(defaultSpacing) * double(children.size() - 1);
    const auto cross = acrossProposal(p, axis);
    const auto offer = p.along(axis);
    // Children measured before whose sizes do not depend on any offer take those sizes at every
    // share: there is nothing to distribute (a stack placed after it was measured, a relayout at
    // another size).
    const bool allFixed = std::all_of(children.begin(), children.end(),
                                      [](const Node* child) { return independenceOf(*child) == independentOfBoth; });
    if (allFixed) {
      // (Such a child has one entry, the first: every proposal finds it.)
      for (std::size_t i = 0; i < children.size(); ++i) sizes[i] = children[i]->sizeCache[0].size;
    } else if (!offer) {
      for (std::size_t i = 0; i < children.size(); ++i) sizes[i] = sizeThatFits(*children[i], makeProposal(axis, std::nullopt, cross));
    } else {
      // Each child's least length first: children that turn out to be of fixed size, measured here
      // for the first time, take those sizes at every share as well.
      bool fixedNow = true;
      for (std::size_t i = 0; i < children.size(); ++i) {
        sizes[i] = sizeThatFits(*children[i], makeProposal(axis, 0.0, cross));
        fixedNow = fixedNow && independenceOf(*children[i]) == independentOfBoth;
      }
      if (!fixedNow) distribute(*offer - spacing, axis, cross, sizes, children);
    }
    if (independence) {
      std::uint8_t shared = independentOfBoth;
      for (const Node* child : children) shared &= independenceOf(*child);
      *independence = shared;
    }
    double total = spacing, acrossMax = 0;
    for (const Size& s : sizes) {
      total += along(s, axis);
      acrossMax = std::max(acrossMax, across(s, axis));
    }
    if (axis == Axis::horizontal && isBaseline(stack.alignment.vertical)) {
      double ascent = 0, descent = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        const double b = baselineOr(*children[i], sizes[i], stack.alignment.vertical == VerticalAlignment::firstTextBaseline);
        ascent = std::max(ascent, b);
        descent = std::max(descent, sizes[i].height - b);
      }
      acrossMax = ascent + descent;
    }
    return makeSize(axis, total, acrossMax);
  }

  // Distributes `length`, the offer along the axis less the spacing, among the children as above;
  // `sizes` holds each child's size at no length along the axis, and gets the sizes they take.
  void distribute(double length, Axis axis, std::optional<double> cross, std::vector<Size>& sizes,
                  const std::vector<Node*>& children) {
    Scratch<StackEntry> entryList(spareEntryLists);
    auto& entries = *entryList;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const double minimum = along(sizes[i], axis);
      const double maximum = along(sizeThatFits(*children[i], makeProposal(axis, infinity, cross)), axis);
      entries.push_back({i, children[i]->layoutPriority, minimum, maximum - minimum, children[i]->kind == NodeKind::spacer});
    }
    const auto before = [](const StackEntry& a, const StackEntry& b) {
      if (a.priority != b.priority) return a.priority > b.priority;
      if (a.spacer != b.spacer) return b.spacer;
      return a.flexibility < b.flexibility;
    };
    // Equal entries keep the children's order. A stack of up to a few hundred children sorts by
    // insertion, which needs none of the buffer a stable sort allocates and takes one look per
    // child when the children are in order already (rows alike, columns of one width).
    if (entries.size() <= 256) {
      for (std::size_t i = 1; i < entries.size(); ++i) {
        const StackEntry entry = entries[i];
        std::size_t j = i;
        for (; j > 0 && before(entry, entries[j - 1]); --j) entries[j] = entries[j - 1];
        entries[j] = entry;
      }
    } else {
      std::stable_sort(entries.begin(), entries.end(), before);
    }
    double remaining = length;
    for (std::size_t start = 0; start < entries.size();) {
      std::size_t end = start;
      while (end < entries.size() && entries[end].priority == entries[start].priority) ++end;
      double reserved = 0;  // the lower priorities keep at least their minimum
      for (std::size_t i = end; i < entries.size(); ++i) reserved += entries[i].minimum;
      double available = remaining - reserved;
      std::size_t spacers = 0;
      double spacerMinimum = 0;
      for (std::size_t i = start; i < end; ++i)
        if (entries[i].spacer) {
          ++spacers;
          spacerMinimum += entries[i].minimum;
        }
      std::size_t left = end - start - spacers;  // the group's other children still to lay out
      double used = 0;
      for (std::size_t i = start; i < end; ++i) {
        if (entries[i].spacer && left == 0) {  // the spacers share what the others left
          left = spacers;
          spacerMinimum = 0;
        }
        const double share = std::max(0.0, (available - spacerMinimum) / double(left));
        --left;
        const Size s = sizeThatFits(*children[entries[i].index], makeProposal(axis, share, cross));
        sizes[entries[i].index] = s;
        available -= along(s, axis);
        used += along(s, axis);
      }
      remaining -= used;
      start = end;
    }
    // A child laid out before others that then took less than their share may have been cut
    // short: what they left goes, in the same order, to the children still short of their
    // ideal length. So a stack re-laid out at the length it asked for gives every child the
    // length it measured.
    double leftover = length;
    for (const Size& s : sizes) leftover -= along(s, axis);
    for (const StackEntry& entry : entries) {
      if (leftover <= 1e-9) break;
      const double current = along(sizes[entry.index], axis);
      if (entry.spacer || current >= entry.minimum + entry.flexibility - 1e-9) continue;
      const Size grown = sizeThatFits(*children[entry.index], makeProposal(axis, current + leftover, cross));
      if (along(grown, axis) <= current) continue;
      leftover -= along(grown, axis) - current;
      sizes[entry.index] = grown;
    }
  }

  static bool isBaseline(VerticalAlignment alignment) {
    return alignment == VerticalAlignment::firstTextBaseline || alignment == VerticalAlignment::lastTextBaseline;
  }

  // ---- baselines (from the top of a child laid out at `size`; the bottom when it has no text)

  double baselineOr(Node& node, Size size, bool first) { return baseline(node, size, first).value_or(size.height); }

  std::optional<double> baseline(Node& node, Size size, bool first) {
    switch (node.kind) {
      case NodeKind::text: {
        const auto metrics = measurer.measureFitting(*node.payloadAs<TextSpec>(), size.width);
        return first ? metrics.firstBaseline : metrics.lastBaseline;
      }
      case NodeKind::view:
      case NodeKind::group:
      case NodeKind::button:
      case NodeKind::overlay:
      case NodeKind::background:
      case NodeKind::mask:
      case NodeKind::fixedSize:
        if (node.children.empty() || isTransparentMulti(node)) return std::nullopt;
        return baseline(*node.children[0], size, first);
      case NodeKind::padding: {
        const auto& insets = node.payloadAs<PaddingSpec>()->insets;
        const Size inner{std::max(0.0, size.width - insets.leading - insets.trailing),
                         std::max(0.0, size.height - insets.top - insets.bottom)};
        const auto b = baseline(*node.children[0], sizeThatFits(*node.children[0], ProposedSize::of(inner)), first);
        return b ? std::optional(*b + insets.top) : std::nullopt;
      }
      case NodeKind::frame:
      case NodeKind::flexFrame: {
        const Alignment alignment = node.kind == NodeKind::frame ? node.payloadAs<FrameSpec>()->alignment
                                                                  : node.payloadAs<FlexibleFrame>()->alignment;
        const Size child = childSizeInFrame(node, size);
        const auto b = baseline(*node.children[0], child, first);
        return b ? std::optional(*b + alignOffset(alignment.vertical, size.height, child.height)) : std::nullopt;
      }
      case NodeKind::vstack: {
        auto sizeScratch = sizeList();
        auto childScratch = nodeList();
        auto& sizes = *sizeScratch;
        auto& children = *childScratch;
        stackLayout(node, ProposedSize::of(size), sizes, children);
        if (children.empty()) return std::nullopt;
        const double spacing = node.payloadAs<StackSpec>()->spacing.value_or(defaultSpacing);
        if (first) return baseline(*children.front(), sizes.front(), true);
        double y = 0;
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) y += sizes[i].height + spacing;
        const auto b = baseline(*children.back(), sizes.back(), false);
        return b ? std::optional(y + *b) : std::nullopt;
      }
      case NodeKind::hstack: {
        auto sizeScratch = sizeList();
        auto childScratch = nodeList();
        auto& sizes = *sizeScratch;
        auto& children = *childScratch;
        stackLayout(node, ProposedSize::of(size), sizes, children);
        for (std::size_t i = 0; i < children.size(); ++i)
          if (auto b = baseline(*children[i], sizes[i], first)) return b;
        return std::nullopt;
      }
      default: return std::nullopt;
    }
  }

  Size childSizeInFrame(Node& node, Size size) {
    if (node.kind == NodeKind::frame) {
      const auto& frame = *node.payloadAs<FrameSpec>();
      return sizeThatFits(*node.children[0], {frame.width ? frame.width : std::optional(size.width),
                                               frame.height ? frame.height : std::optional(size.height)});
    }
    return sizeThatFits(*node.children[0], flexChildProposal(*node.payloadAs<FlexibleFrame>(), ProposedSize::of(size)));
  }

  // ---- lazy containers

  struct LazyGeometry {
    Axis axis;
    double spacing;
    std::size_t rowCount;    // rows along the axis (grid rows for a grid)
    std::size_t perRow = 1;  // items in a row
    std::vector<double> columnWidths;
  };

  LazyGeometry lazyGeometry(const Node& node, std::optional<double> crossLength) {
    const auto& rows = node.handlers ? node.handlers->rows : nullptr;
    const std::size_t count = rows ? rows->count() : 0;
    if (const auto* grid = node.payloadAs<GridSpec>()) {
      LazyGeometry g{Axis::vertical, grid->rowSpacing, 0};
      g.columnWidths = columnWidths(*grid, finite(crossLength).value_or(0));
      g.perRow = std::max<std::size_t>(1, g.columnWidths.size());
      g.rowCount = (count + g.perRow - 1) / g.perRow;
      return g;
    }
    const auto& stack = *node.payloadAs<StackSpec>();
    return {stack.axis, stack.spacing.value_or(defaultSpacing), count};
  }

  static std::vector<double> columnWidths(const GridSpec& grid, double width) {
    std::vector<double> widths;
    double fixed = 0;
    std::size_t flexible = 0;
    for (const auto& column : grid.columns) {
      if (column.kind == GridItem::Kind::fixed) fixed += column.minimum;
      else ++flexible;
    }
    double spacingTotal = grid.spacing * double(grid.columns.empty() ? 0 : grid.columns.size() - 1);
    const double share = flexible ? std::max(0.0, (width - fixed - spacingTotal) / double(flexible)) : 0;
    for (const auto& column : grid.columns) {
      switch (column.kind) {
        case GridItem::Kind::fixed: widths.push_back(column.minimum); break;
        case GridItem::Kind::flexible: widths.push_back(std::clamp(share, column.minimum, std::max(column.minimum, column.maximum))); break;
        case GridItem::Kind::adaptive: {
          const auto n = std::max<std::size_t>(1, std::size_t((share + grid.spacing) / (column.minimum + grid.spacing)));
          const double each = std::min(std::max(column.minimum, (share - grid.spacing * double(n - 1)) / double(n)),
                                       std::max(column.minimum, column.maximum));
          for (std::size_t i = 0; i < n; ++i) widths.push_back(each);
          break;
        }
      }
    }
    return widths;
  }

  std::vector<double>& rowLengths(Node& node, std::size_t rowCount) {
    auto& lengths = impl.memory(node).rowLengths;
    if (lengths.size() != rowCount) lengths.resize(rowCount, std::nan(""));
    return lengths;
  }

  // The length of grid row or stack row `row` at the given cross length, realising its items.
  double measureRow(Node& node, const LazyGeometry& g, std::size_t row, std::optional<double> crossLength,
                    std::vector<Node*>* items = nullptr) {
    double length = 0;
    for (std::size_t k = 0; k < g.perRow; ++k) {
      const std::size_t index = row * g.perRow + k;
      Node* item = impl.realiseRow(node, index);
      if (!item) break;
      if (items) items->push_back(item);
      const auto cross = g.columnWidths.empty() ? crossLength : std::optional(g.columnWidths[k]);
      length = std::max(length, along(sizeThatFits(*item, makeProposal(g.axis, std::nullopt, cross)), g.axis));
    }
    return length;
  }

  static double estimate(const std::vector<double>& lengths) {
    double sum = 0;
    std::size_t known = 0;
    for (double length : lengths)
      if (!std::isnan(length)) {
        sum += length;
        ++known;
      }
    return known ? sum / double(known) : 0;
  }

  Size lazySize(Node& node, const ProposedSize& p) {
    const auto crossOffer = acrossProposal(p, lazyAxis(node));
    const LazyGeometry g = lazyGeometry(node, crossOffer);
    if (g.rowCount == 0) return {};
    auto& lengths = rowLengths(node, g.rowCount);
    // The cross length comes from the rows built: build the first when none is (lengths known from
    // rows since replaced leave none built).
    const bool noneBuilt = std::none_of(node.children.begin(), node.children.end(), [](const auto& child) { return !child->removing; });
    if (noneBuilt || std::all_of(lengths.begin(), lengths.end(), [](double l) { return std::isnan(l); }))
      lengths[0] = measureRow(node, g, 0, crossOffer);
    const double guess = estimate(lengths);
    double total = g.spacing * double(g.rowCount - 1);
    for (double length : lengths) total += std::isnan(length) ? guess : length;
    double crossLength = 0;
    if (!g.columnWidths.empty()) {
      crossLength = std::accumulate(g.columnWidths.begin(), g.columnWidths.end(), 0.0) +
                    node.payloadAs<GridSpec>()->spacing * double(g.columnWidths.size() - 1);
    } else {
      for (auto& child : node.children)
        if (!child->removing)
          crossLength = std::max(crossLength, across(sizeThatFits(*child, makeProposal(g.axis, std::nullopt, crossOffer)), g.axis));
    }
    return makeSize(g.axis, total, crossLength);
  }

  static Axis lazyAxis(const Node& node) {
    return node.kind == NodeKind::lazyHStack ? Axis::horizontal : Axis::vertical;
  }

  void placeLazy(Node& node, const Rect& rect, const Rect& visible, bool moved) {
    const Axis axis = lazyAxis(node);
    const double crossLength = axis == Axis::horizontal ? rect.height : rect.width;
    const LazyGeometry g = lazyGeometry(node, crossLength);
    if (g.rowCount == 0) {
      impl.releaseRowsOutside(node, 1, 0);
      return;
    }
    auto& lengths = rowLengths(node, g.rowCount);
    const double guess = estimate(lengths);
    const double start = axis == Axis::horizontal ? rect.x : rect.y;
    const double visibleStart = (axis == Axis::horizontal ? visible.x : visible.y) - start;
    const double visibleEnd = visibleStart + (axis == Axis::horizontal ? visible.width : visible.height);
    double offset = 0;
    std::size_t row = 0;
    for (; row < g.rowCount; ++row) {
      const double length = std::isnan(lengths[row]) ? guess : lengths[row];
      if (offset + length >= visibleStart) break;
      offset += length + g.spacing;
    }
    const std::size_t first = row;
    std::size_t last = first;
    const auto alignment = lazyAlignment(node);
    for (; row < g.rowCount && (row == first || offset <= visibleEnd); ++row) {
      std::vector<Node*> items;
      const double length = measureRow(node, g, row, crossLength, &items);
      lengths[row] = length;
      double crossOffset = 0;
      for (std::size_t k = 0; k < items.size(); ++k) {
        const auto cross = g.columnWidths.empty() ? std::optional(crossLength) : std::optional(g.columnWidths[k]);
        const Size s = sizeThatFits(*items[k], makeProposal(axis, std::nullopt, cross));
        const double cell = cross.value_or(across(s, axis));
        const double inCell = g.columnWidths.empty() ? alignOffset(alignment, crossLength, across(s, axis))
                                                     : alignOffset(alignment, cell, across(s, axis));
        const Rect local = axis == Axis::horizontal ? Rect{offset, crossOffset + inCell, s.width, s.height}
                                                    : Rect{crossOffset + inCell, offset, s.width, s.height};
        placeIn(&node, rect, *items[k], local, visible, moved);
        if (!g.columnWidths.empty()) crossOffset += cell + node.payloadAs<GridSpec>()->spacing;
      }
      last = row;
      offset += length + g.spacing;
    }
    impl.releaseRowsOutside(node, first * g.perRow, last * g.perRow + g.perRow - 1);
  }

  static HorizontalAlignment lazyAlignment(const Node& node) {
    if (const auto* grid = node.payloadAs<GridSpec>()) return grid->alignment;
    return node.payloadAs<StackSpec>()->alignment.horizontal;
  }

  // ---- placement

  // Frames are written relative to their placers (see Node): a subtree placed again at its size
  // with nothing below it changed keeps all it holds, its root taking its new origin alone, and
  // its frames follow (a window resized around a centred page re-centres every view). `moved` says
  // a node's place in the window may have changed since the last pass.

  // Whether frames that change animate: each then animates from where it was in the window.
  bool animating() const { return impl.layoutAnimation || !impl.nodeLayoutAnimation.empty(); }

  // Places `child` at `local`, a rect relative to the origin of `placer`, whose frame is `in` (the
  // window where there is no placer).
  void placeIn(Node* placer, const Rect& in, Node& child, const Rect& local, const Rect& visible, bool moved) {
    const Rect rect{in.x + local.x, in.y + local.y, local.width, local.height};
    const Point origin = placer ? Point{local.x, local.y} : rect.origin();
    const bool childMoved = moved || child.placer != placer || child.originInPlacer != origin;
    std::optional<Rect> before;
    if (animating()) before = frameBefore(child);
    child.placer = placer;
    child.originInPlacer = origin;
    if (before) placeAnimated(child, rect, visible, childMoved, *before);
    else place(child, rect, visible, childMoved);
    if (placer && child.placesByPosition) placer->placesByPosition = true;
  }

  void place(Node& node, const Rect& rect, const Rect& visible, bool moved) {
    if (node.placed && node.layoutValid && node.size == rect.size() && keep(node, rect, visible, moved)) return;
    placeAnew(node, rect, visible, moved);
  }

  // A node placed before at the same size, nothing below it changed since, keeps what lies below
  // it where it is relative to it; only what is placed by its place in the window is reached (and
  // placed again where it moved or the visible part changed). False, with nothing changed, where a
  // node to reach is yet to be placed since it changed, or the node places by its place itself;
  // then it is placed in full.
  bool keep(Node& node, const Rect& rect, const Rect& visible, bool moved) {
    if (!node.placesByPosition || placesNothing(node.kind)) return true;
    if (!moved && node.visibleWhenPlaced == visible) return true;
    auto& children = node.children;
    switch (node.kind) {
      case NodeKind::view:
      case NodeKind::group:
      case NodeKind::button:
        if (!isPassThrough(node)) return keepLayoutChildren(node, rect, visible, moved);
        return keepThese(node, rect, visible, moved, children.data(), std::min<std::size_t>(1, children.size()));
      case NodeKind::hstack:
      case NodeKind::vstack:
      case NodeKind::zstack:
        // Children that are neither views nor groups, none being removed, are the layout children.
        for (const auto& child : children)
          if (child->removing || child->kind == NodeKind::view || child->kind == NodeKind::group || child->kind == NodeKind::empty)
            return keepLayoutChildren(node, rect, visible, moved);
        return keepThese(node, rect, visible, moved, children.data(), children.size());
      case NodeKind::padding:
      case NodeKind::frame:
      case NodeKind::flexFrame:
      case NodeKind::fixedSize: return keepThese(node, rect, visible, moved, children.data(), 1);
      case NodeKind::overlay:
      case NodeKind::background:
      case NodeKind::mask: return keepThese(node, rect, visible, moved, children.data(), std::min<std::size_t>(2, children.size()));
      default: return false;  // lazy containers, scroll views and geometry readers
    }
  }

  bool keepLayoutChildren(Node& node, const Rect& rect, const Rect& visible, bool moved) {
    auto children = nodeList();
    collectLayoutChildren(node, *children);
    return keepThese(node, rect, visible, moved, children->data(), children->size());
  }

  // Keeps `node` at `rect` and the `count` children `first` points to (those a placement places, as
  // placeAnew() chooses them) where they are relative to it.
  template <class Child>
  bool keepThese(Node& node, const Rect& rect, const Rect& visible, bool moved, Child* first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!first[i]->placed || !first[i]->layoutValid) return false;
    node.visibleWhenPlaced = visible;
    for (std::size_t i = 0; i < count; ++i) {
      Node& child = *first[i];
      const Rect to{rect.x + child.originInPlacer.x, rect.y + child.originInPlacer.y, child.size.width, child.size.height};
      if (!keep(child, to, visible, moved)) placeAnew(child, to, visible, moved);
    }
    return true;
  }

  // The frame a node had before this pass, for a layout animation: its placer may have been placed
  // anew already, so the origins of the way are those recorded when they were.
  Rect frameBefore(Node& node) {
    const Point origin = originBefore(node);
    originsBefore.try_emplace(&node, origin);
    return {origin.x, origin.y, node.size.width, node.size.height};
  }
  Point originBefore(const Node& node) const {
    if (const auto found = originsBefore.find(&node); found != originsBefore.end()) return found->second;
    if (!node.placer) return node.originInPlacer;
    const Point origin = originBefore(*node.placer);
    return {origin.x + node.originInPlacer.x, origin.y + node.originInPlacer.y};
  }
  std::unordered_map<const Node*, Point> originsBefore{};

  // Under a layout animation each frame that changes animates, moved ones too: a node is kept only
  // where its frame stays.
  void placeAnimated(Node& node, const Rect& rect, const Rect& visible, bool moved, const Rect& before) {
    if (node.placed && node.layoutValid && before == rect && (placesNothing(node.kind) || node.visibleWhenPlaced == visible))
      return;
    animateFrame(node, before, rect);
    placeAnew(node, rect, visible, moved);
  }

  void placeAnew(Node& node, const Rect& rect, const Rect& visible, bool moved) {
    node.size = rect.size();
    node.visibleWhenPlaced = visible;
    node.placed = true;
    node.layoutValid = true;
    node.placesByPosition = isLazyKind(node.kind) || node.kind == NodeKind::scroll || node.kind == NodeKind::geometryReader;
    switch (node.kind) {
      case NodeKind::view:
      case NodeKind::group:
      case NodeKind::button:
        if (isPassThrough(node)) {
          if (!node.children.empty()) placeIn(&node, rect, *node.children[0], {0, 0, rect.width, rect.height}, visible, moved);
        } else {
          placeZ(node, rect, visible, Alignment{}, moved);
        }
        break;
      case NodeKind::text: {
        const auto& text = *node.payloadAs<TextSpec>();
        // Measured again only at a new width: a changed TextSpec or measurer forgets the width.
        if (node.textLayoutWidth != rect.width) {
          const auto metrics = measurer.measureFitting(text, rect.width);
          node.textLayout = metrics.layout;
          node.firstBaseline = metrics.firstBaseline;
          node.lastBaseline = metrics.lastBaseline;
          node.textLayoutWidth = rect.width;
          node.textScale = metrics.scale;
        }
        break;
      }
      case NodeKind::hstack:
      case NodeKind::vstack: placeStack(node, rect, visible, moved); break;
      case NodeKind::zstack: placeZ(node, rect, visible, node.payloadAs<StackSpec>()->alignment, moved); break;
      case NodeKind::lazyVStack:
      case NodeKind::lazyHStack:
      case NodeKind::lazyVGrid: placeLazy(node, rect, visible, moved); break;
      case NodeKind::scroll: placeScroll(node, rect, visible, moved); break;
      case NodeKind::geometryReader: {
        auto& state = impl.memory(node);
        if (state.geometrySize != rect.size() || node.children.empty()) {
          impl.buildGeometryContent(node, rect.size());
          // The content made here is placed below; the reader stays valid, so that a later change
          // inside it invalidates the reader's ancestors too and they place it again.
          node.layoutValid = true;
        }
        if (!node.children.empty()) {
          const Size s = sizeThatFits(*node.children[0], ProposedSize::of(rect.size()));
          placeIn(&node, rect, *node.children[0], {0, 0, s.width, s.height}, visible, moved);
        }
        break;
      }
      case NodeKind::padding: {
        const auto& insets = node.payloadAs<PaddingSpec>()->insets;
        placeIn(&node, rect, *node.children[0],
                {insets.leading, insets.top, std::max(0.0, rect.width - insets.leading - insets.trailing),
                 std::max(0.0, rect.height - insets.top - insets.bottom)},
                visible, moved);
        break;
      }
      case NodeKind::frame:
      case NodeKind::flexFrame: {
        const Alignment alignment = node.kind == NodeKind::frame ? node.payloadAs<FrameSpec>()->alignment
                                                                  : node.payloadAs<FlexibleFrame>()->alignment;
        const Size child = childSizeInFrame(node, rect.size());
        placeIn(&node, rect, *node.children[0], alignedIn(alignment, rect.size(), child), visible, moved);
        break;
      }
      case NodeKind::fixedSize: {
        const auto& fixed = *node.payloadAs<FixedSizeSpec>();
        const Size child = sizeThatFits(*node.children[0], {fixed.horizontal ? std::nullopt : std::optional(rect.width),
                                                            fixed.vertical ? std::nullopt : std::optional(rect.height)});
        placeIn(&node, rect, *node.children[0], alignedIn(Alignment{}, rect.size(), child), visible, moved);
        break;
      }
      case NodeKind::overlay:
      case NodeKind::background:
      case NodeKind::mask: {
        placeIn(&node, rect, *node.children[0], {0, 0, rect.width, rect.height}, visible, moved);
        if (node.children.size() > 1) {
          const Size s = sizeThatFits(*node.children[1], ProposedSize::of(rect.size()));
          placeIn(&node, rect, *node.children[1], alignedIn(node.payloadAs<LayerSpec>()->alignment, rect.size(), s), visible, moved);
        }
        break;
      }
      default: break;
    }
  }

  void placeZ(Node& node, const Rect& rect, const Rect& visible, const Alignment& alignment, bool moved) {
    auto children = nodeList();
    collectLayoutChildren(node, *children);
    for (Node* child : *children) {
      const Size s = sizeThatFits(*child, ProposedSize::of(rect.size()));
      placeIn(&node, rect, *child, alignedIn(alignment, rect.size(), s), visible, moved);
    }
  }

  void placeStack(Node& node, const Rect& rect, const Rect& visible, bool moved) {
    const auto& stack = *node.payloadAs<StackSpec>();
    auto sizeScratch = sizeList();
    auto childScratch = nodeList();
    auto& sizes = *sizeScratch;
    auto& children = *childScratch;
    stackLayout(node, ProposedSize::of(rect.size()), sizes, children);
    const double spacing = stack.spacing.value_or(defaultSpacing);
    double cursor = 0;  // from the stack's origin
    std::optional<double> baselineY;
    if (stack.axis == Axis::horizontal && isBaseline(stack.alignment.vertical)) {
      double ascent = 0;
      for (std::size_t i = 0; i < children.size(); ++i)
        ascent = std::max(ascent, baselineOr(*children[i], sizes[i], stack.alignment.vertical == VerticalAlignment::firstTextBaseline));
      baselineY = ascent;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      const Size s = sizes[i];
      Rect local;
      if (stack.axis == Axis::horizontal) {
        double y = alignOffset(stack.alignment.vertical, rect.height, s.height);
        if (baselineY)
          y = *baselineY - baselineOr(*children[i], s, stack.alignment.vertical == VerticalAlignment::firstTextBaseline);
        local = {cursor, y, s.width, s.height};
        cursor += s.width + spacing;
      } else {
        local = {alignOffset(stack.alignment.horizontal, rect.width, s.width), cursor, s.width, s.height};
        cursor += s.height + spacing;
      }
      placeIn(&node, rect, *children[i], local, visible, moved);
    }
  }

  void placeScroll(Node& node, const Rect& rect, const Rect& visible, bool moved) {
    if (node.children.empty()) return;
    const auto& scroll = *node.payloadAs<ScrollSpec>();
    Node& content = *node.children[0];
    const Size size = sizeThatFits(content, contentProposal(scroll, ProposedSize::of(rect.size())));
    node.contentSize = size;
    // Scroll-to requests of views inside: the change of a target moves the view into sight.
    scrollToTargets(node, rect, size);
    clampScroll(node, rect);
    if (node.handlers && node.handlers->onScrollOffsetChange &&
        (!node.memory || node.memory->reportedScrollOffset != node.scrollOffset))
      impl.pendingScrollReports.push_back(node.id);
    const double x = size.width < rect.width ? (rect.width - size.width) / 2 : -node.scrollOffset.x;
    const double y = size.height < rect.height ? 0 : -node.scrollOffset.y;
    placeIn(&node, rect, content, {x, y, size.width, size.height}, visible.intersection(rect), moved);
  }

  static void clampScroll(Node& node, const Rect& rect) {
    node.scrollOffset.x = std::clamp(node.scrollOffset.x, 0.0, std::max(0.0, node.contentSize.width - rect.width));
    node.scrollOffset.y = std::clamp(node.scrollOffset.y, 0.0, std::max(0.0, node.contentSize.height - rect.height));
  }

  void scrollToTargets(Node& scroll, const Rect& rect, Size contentSize) {
    std::vector<Node*> stack{&scroll};
    while (!stack.empty()) {
      Node* node = stack.back();
      stack.pop_back();
      if (node != &scroll && node->kind == NodeKind::scroll) continue;
      if (node->handlers && node->handlers->scrollTarget) {
        auto& state = impl.memory(*node);
        const auto& target = *node->handlers->scrollTarget;
        if (!state.lastScrollTarget || *state.lastScrollTarget != target) {
          state.lastScrollTarget = target;
          if (target) scrollTo(scroll, rect, contentSize, *target, node->handlers->scrollAnchor);
        }
      }
      for (auto& child : node->children) stack.push_back(child.get());
    }
  }

  // Moves the scroll offset so that the view with `target`'s identity sits at `anchor` of the
  // viewport (lazy rows not built yet are found by their row's estimated place).
  void scrollTo(Node& scroll, const Rect& rect, Size contentSize, const Identity& target, UnitPoint anchor) {
    std::optional<Rect> found;  // in content coordinates
    Node& content = *scroll.children[0];
    // A laid-out view first: its frame relative to the content.
    std::vector<Node*> stack{&content};
    while (!stack.empty() && !found) {
      Node* node = stack.back();
      stack.pop_back();
      if (node->explicitID == target && node->placed) {
        found = node->frame().offsetBy(-(content.frame().x), -(content.frame().y));
        break;
      }
      if (isLazyKind(node->kind) && node->handlers && node->handlers->rows) {
        const auto& rows = node->handlers->rows;
        for (std::size_t i = 0; i < rows->count(); ++i)
          if (rows->id(i) == target) {
            const LazyGeometry g = lazyGeometry(*node, rect.width);
            auto& lengths = rowLengths(*node, g.rowCount);
            const double guess = estimate(lengths);
            double offset = 0;
            const std::size_t row = i / g.perRow;
            for (std::size_t r = 0; r < row; ++r) offset += (std::isnan(lengths[r]) ? guess : lengths[r]) + g.spacing;
            const double length = std::isnan(lengths[row]) ? guess : lengths[row];
            const double base = node->placed ? (lazyAxis(*node) == Axis::horizontal ? node->frame().x - content.frame().x
                                                                                      : node->frame().y - content.frame().y)
                                              : 0;
            found = lazyAxis(*node) == Axis::horizontal ? Rect{base + offset, 0, length, rect.height}
                                                        : Rect{0, base + offset, rect.width, length};
            break;
          }
      }
      for (auto& child : node->children) stack.push_back(child.get());
    }
    if (!found) return;
    const auto& axes = scroll.payloadAs<ScrollSpec>()->axes;
    if (axes.horizontal) scroll.scrollOffset.x = found->x + found->width * anchor.x - rect.width * anchor.x;
    if (axes.vertical) scroll.scrollOffset.y = found->y + found->height * anchor.y - rect.height * anchor.y;
    scroll.contentSize = contentSize;
  }

  void animateFrame(const Node& node, const Rect& from, const Rect& rect) {
    if (!node.placed || from == rect) return;
    std::optional<Animation> animation = impl.layoutAnimation;
    if (const auto found = impl.nodeLayoutAnimation.find(node.id); found != impl.nodeLayoutAnimation.end())
      animation = found->second;
    if (!animation || !node.env().effectiveMotionPreference().allowsAnimations()) return;
    auto& animator = impl.animator;
    const double fx = animator.presented(node.id, AnimatedProperty::frameX, from.x, time);
    const double fy = animator.presented(node.id, AnimatedProperty::frameY, from.y, time);
    const double fw = animator.presented(node.id, AnimatedProperty::frameWidth, from.width, time);
    const double fh = animator.presented(node.id, AnimatedProperty::frameHeight, from.height, time);
    animator.animate(node.id, AnimatedProperty::frameX, fx, rect.x, *animation, time);
    animator.animate(node.id, AnimatedProperty::frameY, fy, rect.y, *animation, time);
    animator.animate(node.id, AnimatedProperty::frameWidth, fw, rect.width, *animation, time);
    animator.animate(node.id, AnimatedProperty::frameHeight, fh, rect.height, *animation, time);
  }
};

}  // namespace

// Whether a node takes no place in a stack (and no spacing): an empty view, or views and groups
// holding only such.
bool isLayoutEmpty(const Node& node) {
  if (node.kind == NodeKind::empty) return true;
  if (node.kind != NodeKind::view && node.kind != NodeKind::group) return false;
  return std::all_of(node.children.begin(), node.children.end(),
                     [](const std::unique_ptr<Node>& child) { return child->removing || isLayoutEmpty(*child); });
}

namespace {
// A view that takes no place is placed by no one: it and the views and groups below it count as
// never placed, so that a change below them goes on to invalidate the ancestors that leave them
// out (an invalid node that was placed has invalid ancestors, invalidation assumes) and they are
// placed once they show something again.
void leftOut(Node& node) {
  node.placed = false;
  for (const auto& child : node.children)
    if (!child->removing) leftOut(*child);
}
}  // namespace

void collectLayoutChildren(const Node& node, std::vector<Node*>& out) {
  for (const auto& child : node.children) {
    if (child->removing) continue;
    if (isLayoutEmpty(*child)) {
      leftOut(*child);
      continue;
    }
    if (isTransparentMulti(*child)) collectLayoutChildren(*child, out);
    else out.push_back(child.get());
  }
}

void layoutTree(ViewGraph::Impl& impl, Node& root, Size size, const TextMeasurer& measurer) {
  impl.inLayout = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{impl.inLayout};
  LayoutPass pass{impl, measurer, impl.now()};
  const Size chosen = pass.sizeThatFits(root, ProposedSize::of(size));
  const Rect window{0, 0, size.width, size.height};
  pass.placeIn(nullptr, window, root, {(size.width - chosen.width) / 2, (size.height - chosen.height) / 2, chosen.width, chosen.height},
               window, false);
}

}  // namespace kivo::ui_core
