/*
 * Finds the largest width and height among the top-level images of a HEIF file in memory, using
 * libheif's container parsing. heifSize takes the function table from loadedLibrary, reads the
 * bytes into a context, lists the image IDs and opens a handle for each listed one to ask its
 * size. The context is freed on the single path out after its allocation, and each handle is
 * released before the next is opened.
 */
#include <libheif/heif.h>

#include <algorithm>
#include <vector>

#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::built_in_file_tools::detail {
namespace {

struct HeifLibrary {
  platform::foundation::SharedLibrary library{"libheif.so.1"};
  decltype(&heif_context_alloc) alloc = nullptr;
  decltype(&heif_context_free) free = nullptr;
  // The context refers to the caller's bytes instead of copying them, so they must stay in place
  // until the context is freed.
  decltype(&heif_context_read_from_memory_without_copy) read = nullptr;
  decltype(&heif_context_get_number_of_top_level_images) imageCount = nullptr;
  decltype(&heif_context_get_list_of_top_level_image_IDs) imageIDs = nullptr;
  decltype(&heif_context_get_image_handle) imageHandle = nullptr;
  decltype(&heif_image_handle_get_width) width = nullptr;
  decltype(&heif_image_handle_get_height) height = nullptr;
  decltype(&heif_image_handle_release) release = nullptr;

  HeifLibrary() {
    library.bind(alloc, "heif_context_alloc");
    library.bind(free, "heif_context_free");
    library.bind(read, "heif_context_read_from_memory_without_copy");
    library.bind(imageCount, "heif_context_get_number_of_top_level_images");
    library.bind(imageIDs, "heif_context_get_list_of_top_level_image_IDs");
    library.bind(imageHandle, "heif_context_get_image_handle");
    library.bind(width, "heif_image_handle_get_width");
    library.bind(height, "heif_image_handle_get_height");
    library.bind(release, "heif_image_handle_release");
  }
};

}  // namespace

std::optional<PixelSize> heifSize(ByteView data) {
  const HeifLibrary* heif = loadedLibrary<HeifLibrary>();
  if (heif == nullptr) return std::nullopt;
  heif_context* context = heif->alloc();
  if (context == nullptr) return std::nullopt;
  std::optional<PixelSize> result;
  // The boxes that describe the images; no image is decoded.
  if (heif->read(context, data.data(), data.size(), nullptr).code == heif_error_Ok) {
    const int count = heif->imageCount(context);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    const int listed = count > 0 ? heif->imageIDs(context, ids.data(), count) : 0;
    // Goes by the number of IDs written, not by the count asked for.
    for (int i = 0; i < listed; ++i) {
      heif_image_handle* handle = nullptr;
      // An image without a usable handle is skipped; the others still count.
      if (heif->imageHandle(context, ids[static_cast<std::size_t>(i)], &handle).code != heif_error_Ok) continue;
      // Created at the first usable handle, so a file without one answers none rather than 0x0.
      if (!result) result = PixelSize{};
      // Width and height grow separately: images of 4000x3000 and 3000x4000 give 4000x4000, which
      // need not be the size of a single image.
      result->width = std::max<std::int64_t>(result->width, heif->width(handle));
      result->height = std::max<std::int64_t>(result->height, heif->height(handle));
      heif->release(handle);
    }
  }
  heif->free(context);
  return result;
}

}  // namespace kivo::built_in_file_tools::detail
