/*
 * Turns image files into the normalised patch values a vision tower encodes, and widens the prompt
 * so that each image's single token becomes the run of tokens its patches need. expandPromptImages
 * drives the work: it reads the settings, checks them against the tower, then has each file
 * decoded, resized and cut by prepareImage before encoding it. The gemma and pixtral flags in the
 * settings select the sizing rule, the order of values within the patches and the token layout;
 * with neither set, the merge-block path is taken. Features are joined in prompt order, and chunk
 * later hands out views of them. Problems found here are thrown as RuntimeFailure.
 */
#include "KitLocalLM/ImagePreprocessing.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "KitLocalLM/RuntimeFailure.hpp"

namespace kivo::kit_local_lm {

namespace {

// Being noreturn, it can end a branch without a return value or a later check, as in the last
// branch of decodeImage.
[[noreturn]] void fail(const std::string& message) { throw RuntimeFailure(message); }

// PIL's bicubic kernel.
double bicubic(double x) {
  // With a = -0.5 the weight is 1 at distance 0, 0.5625 at 0.5, 0 at 1 and -0.0625 at 1.5. The
  // negative part lets a weighted sum leave 0..255, which is why toByte clamps.
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

// weights[k] belongs to input sample first + k, so a reader needs no separate end index.
struct Taps {
  std::int64_t first = 0;
  std::vector<double> weights;
};

// The input samples and weights of each output sample along one axis.
std::vector<Taps> resamplingTaps(std::int64_t in, std::int64_t out) {
  const double scale = static_cast<double>(in) / static_cast<double>(out);
  // When shrinking, the kernel is stretched by the scale so that every input sample still
  // contributes; when enlarging it keeps its natural reach of two samples on each side. Going from
  // 4 to 2 samples gives scale 2 and support 4.
  const double widen = std::max(scale, 1.0);
  const double support = 2.0 * widen;
  std::vector<Taps> taps(static_cast<std::size_t>(out));
  for (std::int64_t i = 0; i < out; ++i) {
    // Samples are treated as cells with their centre at +0.5. For 4 to 2, output 0 has its centre
    // at 1.0, its window is clipped from -2..5 to 0..4, and the kernel sees the distances -0.25,
    // 0.25, 0.75 and 1.25.
    const double center = (static_cast<double>(i) + 0.5) * scale;
    const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(center - support + 0.5));
    const auto last = std::min<std::int64_t>(in, static_cast<std::int64_t>(center + support + 0.5));
    auto& t = taps[static_cast<std::size_t>(i)];
    t.first = first;
    double total = 0;
    for (std::int64_t x = first; x < last; ++x) {
      const double w = bicubic((static_cast<double>(x) - center + 0.5) / widen);
      t.weights.push_back(w);
      total += w;
    }
    // Clipping at an edge and sampling the kernel leave a sum that is not exactly 1. Dividing by
    // it keeps a flat area at the same brightness; a zero sum is left alone to avoid dividing by
    // it.
    if (total != 0)
      for (auto& w : t.weights) w /= total;
  }
  return taps;
}

// Rounds before clamping. The bounds are written as long because std::clamp needs all its
// arguments in the type lround returns.
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// A missing key keeps the value already in the settings, so callers set their defaults first. A
// key that is present but is not an array of three numbers is an error rather than being ignored.
void readMeanAndDeviation(const nlohmann::json& config, ImageProcessorSettings& s) {
  for (const auto& [key, target] : {std::pair{"image_mean", &s.mean}, std::pair{"image_std", &s.deviation}}) {
    const auto found = config.find(key);
    if (found == config.end()) continue;
    if (!found->is_array() || found->size() != 3 ||
        !std::all_of(found->begin(), found->end(), [](const auto& v) { return v.is_number(); })) {
      fail(std::string("invalid preprocessor_config.json: ") + key + " is not three numbers");
    }
    for (std::size_t i = 0; i < 3; ++i) (*target)[i] = (*found)[i].template get<float>();
  }
}

}  // namespace

// The format is chosen by the leading bytes, so a file's extension has no influence. The size
// tests come first so that an empty or very short file is reported as neither format instead of
// being read past its end.
RGBImage decodeImage(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) fail("cannot read the image " + path.string());
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  static constexpr std::uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::optional<RGBImage> image;
  if (data.size() >= 8 && std::equal(std::begin(kPNG), std::end(kPNG), data.begin())) {
    image = detail::decodePNG(data);
  } else if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
    image = detail::decodeJPEG(data);
  } else {
    fail("the image " + path.filename().string() + " is neither PNG nor JPEG");
  }
  if (!image) fail("the image " + path.filename().string() + " cannot be decoded");
  // The image is moved out of the optional explicitly, since returning *image alone would copy all
  // the pixels.
  return std::move(*image);
}

// Values are layered: the struct's defaults, then preprocessor_config.json if it can be opened,
// then the bounds from processing. A missing file is not an error, but one that does not parse to
// an object is. mergeSize is used only for pixtral; otherwise the merge size comes from the file
// or the default.
ImageProcessorSettings ImageProcessorSettings::read(const std::filesystem::path& directory,
                                                    const InputProcessing& processing, bool pixtral,
                                                    std::int64_t mergeSize) {
  ImageProcessorSettings s;
  std::ifstream stream(directory / "preprocessor_config.json");
  if (pixtral) {
    s.pixtral = true;
    s.temporalPatchSize = 1;
    s.mergeSize = mergeSize;
  }
  if (stream) {
    // The false argument turns parse exceptions off; bad JSON yields a discarded value, which the
    // next test turns into a RuntimeFailure.
    const auto config = nlohmann::json::parse(stream, nullptr, false);
    if (config.is_discarded() || !config.is_object()) fail("invalid preprocessor_config.json");
    // Leaves the target as it was when the key is absent or holds something other than an integer,
    // so 14.0 or "14" does not replace a default.
    const auto number = [](const nlohmann::json& object, const char* key, std::int64_t& target) {
      if (const auto found = object.find(key); found != object.end() && found->is_number_integer())
        target = found->get<std::int64_t>();
    };
    const auto size = config.find("size");
    const bool sized = size != config.end() && size->is_object();
    if (pixtral) {
      // Here longest_edge is a side length in pixels, while in the other branch the same key is a
      // bound on the whole area.
      if (sized) number(*size, "longest_edge", s.longestEdge);
      // patch_size: a number, or {"height", "width"} alike.
      if (const auto patch = config.find("patch_size"); patch != config.end() && patch->is_object()) {
        // Starting from 0 makes incomplete objects fail: with only a height of 14 the sides
        // differ, and with neither key both are 0, which the patch size check below refuses.
        std::int64_t height = 0, width = 0;
        number(*patch, "height", height);
        number(*patch, "width", width);
        if (height != width) fail("invalid preprocessor_config.json: patches that are not square");
        s.patchSize = height;
      } else {
        number(config, "patch_size", s.patchSize);
      }
    } else {
      number(config, "min_pixels", s.minPixels);
      number(config, "max_pixels", s.maxPixels);
      // Read after min_pixels and max_pixels, so the entries under "size" win when a file has
      // both.
      if (sized) {
        number(*size, "shortest_edge", s.minPixels);
        number(*size, "longest_edge", s.maxPixels);
      }
      number(config, "patch_size", s.patchSize);
      number(config, "temporal_patch_size", s.temporalPatchSize);
      number(config, "merge_size", s.mergeSize);
    }
    readMeanAndDeviation(config, s);
  }
  // Returns before the pixel bounds are applied or checked: longestEdgeSize does not use them, so
  // minPixels and maxPixels from processing have no effect for pixtral.
  if (pixtral) {
    if (s.patchSize < 1 || s.mergeSize < 1 || s.longestEdge < 1 ||
        std::any_of(s.deviation.begin(), s.deviation.end(), [](float v) { return !(v > 0); })) {
      fail("invalid preprocessor_config.json: the patch size or longest edge does not fit");
    }
    return s;
  }
  // The session's bounds replace the file's before the check, so a minimum raised above the file's
  // maximum is refused here instead of reaching fittedSize.
  if (processing.minPixels) s.minPixels = *processing.minPixels;
  if (processing.maxPixels) s.maxPixels = *processing.maxPixels;
  if (s.patchSize < 1 || s.temporalPatchSize < 1 || s.mergeSize < 1 || s.minPixels < 1 || s.maxPixels < s.minPixels ||
      std::any_of(s.deviation.begin(), s.deviation.end(), [](float v) { return !(v > 0); })) {
    fail("invalid preprocessor_config.json: the patch sizes or pixel bounds do not fit");
  }
  return s;
}

// The values set first are what holds when neither file can be opened. temporalPatchSize stays 1
// whatever the files say, because the gemma loop in patchesOf writes a single frame per patch.
ImageProcessorSettings ImageProcessorSettings::readGemma(const std::filesystem::path& directory) {
  ImageProcessorSettings s;
  s.gemma = true;
  s.patchSize = 16;
  s.temporalPatchSize = 1;
  s.mergeSize = 3;
  s.normalize = false;
  s.mean = {0.5f, 0.5f, 0.5f};
  s.deviation = {0.5f, 0.5f, 0.5f};
  nlohmann::json config;
  // The first file that opens is the only one used; preprocessor_config.json is not consulted to
  // fill in keys that processor_config.json lacks.
  for (const char* name : {"processor_config.json", "preprocessor_config.json"}) {
    std::ifstream stream(directory / name);
    if (!stream) continue;
    config = nlohmann::json::parse(stream, nullptr, false);
    if (config.is_discarded() || !config.is_object()) fail(std::string("invalid ") + name);
    if (const auto nested = config.find("image_processor"); nested != config.end() && nested->is_object()) {
      // The json assignment takes its argument by value, so the nested object is copied before the
      // parent that holds it is released.
      config = *nested;
    }
    break;
  }
  // config is still null when no file was opened, and the defaults above then stand.
  if (config.is_object()) {
    for (const auto& [key, target] : {std::pair{"patch_size", &s.patchSize}, {"pooling_kernel_size", &s.mergeSize},
                                      {"max_soft_tokens", &s.maxSoftTokens}}) {
      if (const auto found = config.find(key); found != config.end() && found->is_number_integer()) {
        *target = found->get<std::int64_t>();
      }
    }
    s.normalize = config.value("do_normalize", false);
    readMeanAndDeviation(config, s);
  }
  if (s.patchSize < 1 || s.mergeSize < 1 || s.maxSoftTokens < 1 ||
      std::any_of(s.deviation.begin(), s.deviation.end(), [](float v) { return !(v > 0); })) {
    fail("invalid preprocessor_config.json: the patch size, pooling or token budget does not fit");
  }
  return s;
}

// Scales the image, up or down, so that its area comes close to the token budget, then floors each
// side to whole blocks of k * P pixels, one block per token. With P 16, k 3 and 256 tokens, a 480
// x 640 image gets a factor of about 1.386, giving 13 x 18 blocks or 624 x 864 pixels: 234 tokens.
// Flooring both sides is what keeps the count within the budget.
std::pair<std::int64_t, std::int64_t> patchBudgetSize(std::int64_t height, std::int64_t width,
                                                      const ImageProcessorSettings& settings) {
  if (height < 1 || width < 1) fail("an image has no pixels");
  const auto P = settings.patchSize, k = settings.mergeSize;
  const auto maxPatches = settings.maxSoftTokens * k * k;
  const double h = static_cast<double>(height), w = static_cast<double>(width);
  const double factor = std::sqrt(static_cast<double>(maxPatches * P * P) / (h * w));
  const auto side = k * P;
  auto fittedHeight = static_cast<std::int64_t>(std::floor(factor * h / static_cast<double>(side))) * side;
  auto fittedWidth = static_cast<std::int64_t>(std::floor(factor * w / static_cast<double>(side))) * side;
  if (fittedHeight == 0 && fittedWidth == 0) fail("an image cannot be fitted to the vision tower's patches");
  // The length of a strip one block thick that uses the entire budget. For 256 tokens and a block
  // of 48 pixels, an image 10 high and 5000 wide floors to height 0, so it becomes 48 high and
  // min(500, 256) * 48 = 12288 wide.
  const auto longest = (maxPatches / (k * k)) * side;
  if (fittedHeight == 0) {
    fittedHeight = side;
    fittedWidth = std::min(static_cast<std::int64_t>(std::floor(w / h)) * side, longest);
  } else if (fittedWidth == 0) {
    fittedWidth = side;
    fittedHeight = std::min(static_cast<std::int64_t>(std::floor(h / w)) * side, longest);
  }
  return {fittedHeight, fittedWidth};
}

// Sides become multiples of patchSize * mergeSize, and the area is steered between minPixels and
// maxPixels. With a factor of 28, 100 x 200 becomes 112 x 196 if that area lies within the bounds.
std::pair<std::int64_t, std::int64_t> fittedSize(std::int64_t height, std::int64_t width,
                                                 const ImageProcessorSettings& settings) {
  if (height < 1 || width < 1) fail("an image has no pixels");
  const auto factor = settings.patchSize * settings.mergeSize;
  const double h = static_cast<double>(height), w = static_cast<double>(width), f = static_cast<double>(factor);
  if (std::max(h, w) / std::min(h, w) > 200) fail("an image is more than 200 times longer than it is wide");
  // Rounded half to even, as the processor rounds.
  const auto nearest = [&](double side) {
    // A tie goes to the even multiple: with a factor of 28, a side of 70 is 2.5 blocks and becomes
    // 56. The max keeps a tiny side from rounding to 0.
    return std::max(factor, static_cast<std::int64_t>(std::nearbyint(side / f)) * factor);
  };
  auto fittedHeight = nearest(h), fittedWidth = nearest(w);
  const auto area = static_cast<double>(fittedHeight) * static_cast<double>(fittedWidth);
  if (area > static_cast<double>(settings.maxPixels)) {
    // beta comes from the original size, not the rounded one, to stay near the true aspect ratio.
    // With maxPixels 10000, 100 x 200 gives beta 1.414 and 2 x 5 blocks of 28, or 56 x 140.
    // Rounding down here aims below the maximum, as rounding up in the other branch reaches the
    // minimum.
    const double beta = std::sqrt(h * w / static_cast<double>(settings.maxPixels));
    fittedHeight = std::max(factor, static_cast<std::int64_t>(std::floor(h / beta / f)) * factor);
    fittedWidth = std::max(factor, static_cast<std::int64_t>(std::floor(w / beta / f)) * factor);
  } else if (area < static_cast<double>(settings.minPixels)) {
    const double beta = std::sqrt(static_cast<double>(settings.minPixels) / (h * w));
    fittedHeight = static_cast<std::int64_t>(std::ceil(h * beta / f)) * factor;
    fittedWidth = static_cast<std::int64_t>(std::ceil(w * beta / f)) * factor;
  }
  return {fittedHeight, fittedWidth};
}

// Only shrinks, never enlarges beyond the final rounding up to whole blocks. That rounding can
// pass longestEdge: with an edge of 1024 and blocks of 28, 1500 x 2000 scales to 768 x 1024 and
// ends as 784 x 1036.
std::pair<std::int64_t, std::int64_t> longestEdgeSize(std::int64_t height, std::int64_t width,
                                                      const ImageProcessorSettings& settings) {
  if (height < 1 || width < 1) fail("an image has no pixels");
  const auto edge = static_cast<double>(settings.longestEdge);
  const double ratio = std::max(static_cast<double>(height) / edge, static_cast<double>(width) / edge);
  if (ratio > 1) {
    // Keeps a very thin image at one pixel, since a side of 0 would stay 0 through the rounding
    // below.
    height = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(static_cast<double>(height) / ratio)));
    width = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(static_cast<double>(width) / ratio)));
  }
  const auto factor = settings.patchSize * settings.mergeSize;
  return {(height + factor - 1) / factor * factor, (width + factor - 1) / factor * factor};
}

// Works in two passes, columns first and then rows, so each pixel costs the sum of the two tap
// counts rather than their product. The intermediate image is rounded to bytes as well, so
// swapping the passes or keeping fractions between them would change the results slightly.
RGBImage resizeBicubic(const RGBImage& image, std::int64_t width, std::int64_t height) {
  if (width == image.width && height == image.height) return image;
  if (width < 1 || height < 1) fail("an image cannot be resized to no pixels");
  const auto columns = resamplingTaps(image.width, width);
  RGBImage wide{width, image.height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * image.height * 3))};
  for (std::int64_t y = 0; y < image.height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const auto& t = columns[static_cast<std::size_t>(x)];
      for (std::int64_t c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < t.weights.size(); ++k)
          sum +=
              t.weights[k] *
              image
                  .pixels[static_cast<std::size_t>((y * image.width + t.first + static_cast<std::int64_t>(k)) * 3 + c)];
        wide.pixels[static_cast<std::size_t>((y * width + x) * 3 + c)] = toByte(sum);
      }
    }
  }
  const auto rows = resamplingTaps(image.height, height);
  RGBImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3))};
  for (std::int64_t y = 0; y < height; ++y) {
    const auto& t = rows[static_cast<std::size_t>(y)];
    for (std::int64_t x = 0; x < width; ++x) {
      for (std::int64_t c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::size_t k = 0; k < t.weights.size(); ++k)
          sum += t.weights[k] *
                 wide.pixels[static_cast<std::size_t>(((t.first + static_cast<std::int64_t>(k)) * width + x) * 3 + c)];
        out.pixels[static_cast<std::size_t>((y * width + x) * 3 + c)] = toByte(sum);
      }
    }
  }
  return out;
}

// Writes patches one after another, each holding 3 * T * P * P floats. The order of values is a
// contract with the tower and differs between the three paths. The gemma and pixtral loops write
// one frame, so they rely on temporalPatchSize being 1, as both readers set it.
ImagePatches patchesOf(const RGBImage& image, const ImageProcessorSettings& settings) {
  const auto P = settings.patchSize, T = settings.temporalPatchSize, m = settings.mergeSize;
  if (image.height % (P * m) != 0 || image.width % (P * m) != 0)
    fail("an image's size is not a multiple of its patches");
  ImagePatches result;
  result.grid = ImageGrid{1, image.height / P, image.width / P};
  const auto values = 3 * T * P * P;
  result.values.resize(static_cast<std::size_t>(result.grid.patches() * values));
  float* out = result.values.data();
  // Maps a byte to 0..1, then applies the channel's mean and deviation: with 0.5 for both, 0
  // becomes -1 and 255 becomes 1.
  const auto normalised = [&](std::int64_t y, std::int64_t x, std::int64_t c) {
    const auto byte = image.pixels[static_cast<std::size_t>((y * image.width + x) * 3 + c)];
    const auto k = static_cast<std::size_t>(c);
    return (static_cast<float>(byte) * (1.0f / 255.0f) - settings.mean[k]) / settings.deviation[k];
  };
  // Patches run row by row, and within a patch the three channels of a pixel stay together.
  // Without normalize the values remain in 0..1.
  if (settings.gemma) {
    for (std::int64_t top = 0; top < image.height; top += P)
      for (std::int64_t left = 0; left < image.width; left += P)
        for (std::int64_t py = 0; py < P; ++py)
          for (std::int64_t px = 0; px < P; ++px)
            for (std::int64_t c = 0; c < 3; ++c) {
              const auto byte = image.pixels[static_cast<std::size_t>(((top + py) * image.width + left + px) * 3 + c)];
              *out++ = settings.normalize ? normalised(top + py, left + px, c) : static_cast<float>(byte) / 255.0f;
            }
    return result;
  }
  // Patches run row by row as well, but each patch holds a full plane per channel.
  if (settings.pixtral) {
    for (std::int64_t top = 0; top < image.height; top += P)
      for (std::int64_t left = 0; left < image.width; left += P)
        for (std::int64_t c = 0; c < 3; ++c)
          for (std::int64_t py = 0; py < P; ++py)
            for (std::int64_t px = 0; px < P; ++px) *out++ = normalised(top + py, left + px, c);
    return result;
  }
  // Patches are grouped by merge block, so the m * m patches of one block are adjacent. With m 2
  // and a grid of 2 rows by 4 columns, the row-major patch numbers come out as 0, 1, 4, 5, 2, 3,
  // 6, 7. The still image is repeated for each of the T frames.
  for (std::int64_t by = 0; by < result.grid.rows / m; ++by)
    for (std::int64_t bx = 0; bx < result.grid.columns / m; ++bx)
      for (std::int64_t iy = 0; iy < m; ++iy)
        for (std::int64_t ix = 0; ix < m; ++ix) {
          const auto top = (by * m + iy) * P, left = (bx * m + ix) * P;
          for (std::int64_t c = 0; c < 3; ++c)
            for (std::int64_t t = 0; t < T; ++t)
              for (std::int64_t py = 0; py < P; ++py)
                for (std::int64_t px = 0; px < P; ++px) *out++ = normalised(top + py, left + px, c);
        }
  return result;
}

// The requested resize comes first, so the model's own fitting works from the resized dimensions
// and may change them again.
ImagePatches prepareImage(const std::filesystem::path& path, const ImageProcessorSettings& settings,
                          const InputProcessing& processing) {
  RGBImage image = decodeImage(path);
  if (processing.imageResize)
    image = resizeBicubic(image, processing.imageResize->first, processing.imageResize->second);
  const auto [height, width] = settings.gemma     ? patchBudgetSize(image.height, image.width, settings)
                               : settings.pixtral ? longestEdgeSize(image.height, image.width, settings)
                                                  : fittedSize(image.height, image.width, settings);
  // The sizing functions return height before width, while resizeBicubic takes width first; hence
  // the swapped order.
  return patchesOf(resizeBicubic(image, width, height), settings);
}

// first and count select prompt tokens, with three position values each; featureRow and
// imageTokens select rows of hidden floats. The spans view this object's vectors, so it must
// outlive the result, and the caller must keep both ranges within bounds because subspan does not
// check them.
ForwardImages PromptImages::chunk(std::size_t first, std::size_t count, std::size_t featureRow, std::size_t imageTokens,
                                  std::int64_t hidden) const {
  const auto width = static_cast<std::size_t>(hidden);
  // pixtral's tokens keep the language model's own positions: there are none to take.
  ForwardImages images{std::span(features).subspan(featureRow * width, imageTokens * width),
                       positions.positions.empty() ? std::span<const std::int64_t>()
                                                   : std::span(positions.positions).subspan(first * 3, count * 3),
                       {}};
  for (const auto& layer : deepstack)
    images.deepstack.push_back(std::span(layer).subspan(featureRow * width, imageTokens * width));
  return images;
}

// Expects one image token in the prompt per path, in the same order. The prompt is replaced only
// once every image is encoded and the new tokens are built, so a failure before that leaves it
// unchanged.
PromptImages expandPromptImages(const ModelContainer::Model& model, std::vector<std::int32_t>& prompt,
                                const std::vector<std::filesystem::path>& images,
                                const std::filesystem::path& directory, const InputProcessing& processing) {
  if (!model.vision) fail("the model has no vision tower");
  const auto& tower = *model.vision;
  const auto& vision = tower.settings();
  const auto settings = vision.gemma
                            ? ImageProcessorSettings::readGemma(directory)
                            : ImageProcessorSettings::read(directory, processing, vision.pixtral, vision.mergeSize);
  // Patches are cut with the file's settings but encoded with the tower's, so a mismatch would
  // give values of the wrong length or order.
  if (settings.patchSize != vision.patchSize || settings.mergeSize != vision.mergeSize ||
      settings.temporalPatchSize != vision.temporalPatchSize) {
    fail("preprocessor_config.json's patch sizes are not the vision tower's");
  }
  // This equality is also what keeps grids[image++] within range in the loop further down.
  const auto placed = std::count(prompt.begin(), prompt.end(), static_cast<std::int32_t>(model.imageTokenId));
  if (placed != static_cast<std::ptrdiff_t>(images.size())) {
    fail("the chat template placed " + std::to_string(placed) + " images for the messages' " +
         std::to_string(images.size()));
  }
  PromptImages result;
  std::vector<ImageGrid> grids;
  const tensors::KernelOptions options{model.pool.get()};
  for (const auto& path : images) {
    const auto patches = prepareImage(path, settings, processing);
    const auto features = tower.encode(patches.values, patches.grid, options);
    result.features.insert(result.features.end(), features.merged.begin(), features.merged.end());
    // Sized by the tower's layer count, so each layer gathers the rows of all images in the same
    // order as the merged features; chunk depends on that when it applies one row range to both.
    result.deepstack.resize(features.deepstack.size());
    for (std::size_t layer = 0; layer < features.deepstack.size(); ++layer) {
      result.deepstack[layer].insert(result.deepstack[layer].end(), features.deepstack[layer].begin(),
                                     features.deepstack[layer].end());
    }
    grids.push_back(patches.grid);
  }
  std::vector<std::int32_t> expanded;
  std::size_t image = 0;
  for (const auto token : prompt) {
    if (token != model.imageTokenId) {
      expanded.push_back(token);
      continue;
    }
    const auto& grid = grids[image++];
    if (vision.gemma) {
      expanded.push_back(static_cast<std::int32_t>(vision.imageStartTokenId));
      expanded.insert(expanded.end(), static_cast<std::size_t>(vision.mergedTokens(grid)), token);
      expanded.push_back(static_cast<std::int32_t>(vision.imageEndTokenId));
      continue;
    }
    if (!vision.pixtral) {
      expanded.insert(expanded.end(), static_cast<std::size_t>(vision.mergedTokens(grid)), token);
      continue;
    }
    // Each merged row ends in a break token, except the last, which ends in the end token. A grid
    // of 4 x 6 patches with merge size 2 gives 3 image tokens, a break, 3 image tokens and an end:
    // 8 tokens in all.
    const auto rows = grid.rows / vision.mergeSize, columns = grid.columns / vision.mergeSize;
    for (std::int64_t row = 0; row < rows; ++row) {
      expanded.insert(expanded.end(), static_cast<std::size_t>(columns), token);
      expanded.push_back(static_cast<std::int32_t>(row + 1 < rows ? vision.imageBreakTokenId : vision.imageEndTokenId));
    }
  }
  prompt = std::move(expanded);
  if (!vision.pixtral && !vision.gemma) {
    // Must follow the prompt's replacement, as positions are needed for the expanded tokens. For
    // pixtral and gemma they stay empty, which chunk passes on as an empty span.
    result.positions = multimodalPositions(prompt, model.imageTokenId, grids, vision.mergeSize);
  }
  return result;
}

}  // namespace kivo::kit_local_lm
