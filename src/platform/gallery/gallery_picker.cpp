/*
 * Keeps the process's current picker in one static pointer, null at first and not owned, which
 * Install swaps and Current reads.
 */
#include "platform/gallery/gallery_picker.h"

#include <utility>

namespace arcon::gallery {

namespace {
GalleryPicker*& Installed() {
    static GalleryPicker* picker = nullptr;
    return picker;
}
}  // namespace

GalleryPicker* GalleryPicker::Current() { return Installed(); }

GalleryPicker* GalleryPicker::Install(GalleryPicker* picker) { return std::exchange(Installed(), picker); }

}  // namespace arcon::gallery
