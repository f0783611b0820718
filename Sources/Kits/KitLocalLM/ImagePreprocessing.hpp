#pragma once

// Images for a vision-language model: PNG and JPEG files decoded to RGB (by libpng and libjpeg,
// loaded at the first image of their format), resized as the model's image processor says and
// laid out in the patches its vision tower reads. Only the runtime includes this header.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitLocalLM/GenerateParameters.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "KitLocalLM/VisionTower.hpp"

namespace kivo::kit_local_lm {

struct RGBImage {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, three bytes a pixel
};

// A PNG or JPEG file (told by its signature) as RGB; a PNG's alpha is dropped. Throws
// RuntimeFailure for another format, unreadable data, or a decoder library that cannot be loaded.
RGBImage decodeImage(const std::filesystem::path& path);

namespace detail {
// The decoders behind decodeImage, one file each so that the libraries' headers never meet; none
// when the data is no image of their format.
std::optional<RGBImage> decodePNG(const std::vector<std::uint8_t>& data);
std::optional<RGBImage> decodeJPEG(const std::vector<std::uint8_t>& data);

// A decoder library's function table (Library::shared()); RuntimeFailure naming `file` when it
// or one of its functions cannot be loaded.
template <class Library>
const Library& library(const char* file) {
  try {
    return Library::shared();
  } catch (const std::exception&) {
    throw RuntimeFailure(std::string(file) + " could not be loaded to read an image");
  }
}
}  // namespace detail

// preprocessor_config.json of a Qwen2-VL-style image processor (defaults: the released models'),
// or of a Pixtral one (`pixtral`): the longest side within size's longest_edge, each side rounded
// up to patch_size * merge_size (merge_size the model's spatial_merge_size), one frame.
struct ImageProcessorSettings {
  std::int64_t minPixels = 56 * 56;
  std::int64_t maxPixels = 28 * 28 * 1280;
  std::int64_t patchSize = 14, temporalPatchSize = 2, mergeSize = 2;
  std::array<float, 3> mean{0.48145466f, 0.4578275f, 0.40821073f};
  std::array<float, 3> deviation{0.26862954f, 0.26130258f, 0.27577711f};
  bool pixtral = false;
  std::int64_t longestEdge = 1024;
  // gemma4 (mergeSize its pooling_kernel_size): at most maxSoftTokens pooled tokens, the values
  // rescaled to 0..1 and normalised only when `normalize` (do_normalize).
  bool gemma = false;
  std::int64_t maxSoftTokens = 280;
  bool normalize = true;

  // From the model folder's preprocessor_config.json (the defaults without one); `processing`'s
  // pixel bounds take precedence (Qwen2-VL's only).
  static ImageProcessorSettings read(const std::filesystem::path& directory, const InputProcessing& processing,
                                     bool pixtral = false, std::int64_t mergeSize = 2);
  // gemma4's: processor_config.json's "image_processor", else preprocessor_config.json, else the
  // defaults (patches of 16, pooling by 3, 280 tokens, no normalisation).
  static ImageProcessorSettings readGemma(const std::filesystem::path& directory);
};

// The size (height, width) an image is resized to: each side a multiple of patch_size *
// merge_size nearest its own, scaled to keep within the pixel bounds. Throws RuntimeFailure for
// an image more than 200 times longer than wide or the other way round.
std::pair<std::int64_t, std::int64_t> fittedSize(std::int64_t height, std::int64_t width,
                                                 const ImageProcessorSettings& settings);

// pixtral: the size (height, width) within the longest edge (scaled down, rounded down), each
// side then rounded up to a multiple of patch_size * merge_size.
std::pair<std::int64_t, std::int64_t> longestEdgeSize(std::int64_t height, std::int64_t width,
                                                      const ImageProcessorSettings& settings);

// gemma4: the largest size (height, width) of multiples of patch_size * pooling_kernel_size within
// max_soft_tokens * pooling_kernel_size² patches, keeping the aspect (a side that would vanish
// takes one multiple, the other the ratio's whole multiples up to the longest side the budget
// allows). Throws RuntimeFailure when both would vanish.
std::pair<std::int64_t, std::int64_t> patchBudgetSize(std::int64_t height, std::int64_t width,
                                                      const ImageProcessorSettings& settings);

// Bicubic resampling (a = -0.5, widened when shrinking), columns then rows, rounded to bytes
// after each pass.
RGBImage resizeBicubic(const RGBImage& image, std::int64_t width, std::int64_t height);

struct ImagePatches {
  ImageGrid grid;
  std::vector<float> values;  // grid.patches() rows of channels x frames x patch x patch
};

// An image already at a fitted size, rescaled to 0..1, normalised by the mean and deviation,
// repeated over temporal_patch_size frames and cut into patches, each merge_size² block of
// neighbouring patches consecutive (pixtral's patches row by row; gemma4's row by row, each
// patch's values row, column, channel).
ImagePatches patchesOf(const RGBImage& image, const ImageProcessorSettings& settings);

// A file through all of the above; `processing.imageResize` (width, height) first when given.
ImagePatches prepareImage(const std::filesystem::path& path, const ImageProcessorSettings& settings,
                          const InputProcessing& processing);

// A prompt's images through the model's tower: each image token the chat template placed (one per
// image, in order) becomes as many as the image has merged patches (pixtral's rows of them, each
// but the last followed by the row break, the last by the image end; gemma4's between the image's
// start and end tokens), and the features and every
// token's multimodal positions are what the forward pass takes. Throws RuntimeFailure when the
// template placed another number of images than `images` holds.
struct PromptImages {
  std::vector<float> features;
  std::vector<std::vector<float>> deepstack;  // per deepstack layer, as many rows as features
  MultimodalPositions positions;

  // What a chunk of the prompt takes: its `count` tokens from `first` on, whose image tokens
  // start at feature row `featureRow` and number `imageTokens`.
  ForwardImages chunk(std::size_t first, std::size_t count, std::size_t featureRow, std::size_t imageTokens,
                      std::int64_t hidden) const;
};
PromptImages expandPromptImages(const ModelContainer::Model& model, std::vector<std::int32_t>& prompt,
                                const std::vector<std::filesystem::path>& images,
                                const std::filesystem::path& directory, const InputProcessing& processing);

}  // namespace kivo::kit_local_lm
