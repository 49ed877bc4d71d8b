/*
 * Gives media tests a folder of small picture files together with a headless driver, a picker and
 * a log capture. The constructor writes the files before a test body runs, Path turns a file name
 * into the full path to queue in the picker, and the destructor removes the folder.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/debug_log.h"
#include "platform/engine/random.h"
#include "platform/gallery/headless_gallery_picker.h"
#include "platform/graphics/image_conversion.h"
#include "platform/headless/headless_driver.h"
#include "support/log_capture.h"

namespace arcon::media::testing {

using LogCapture = test_support::LogCapture;

// A headless screen, a headless gallery, and picture files to pick: red.png (8 x 6), blue.png (4 x 4) and
// broken.png (no picture).
class GalleryTest : public ::testing::Test {
protected:
    GalleryTest() {
        // A fixed seed makes random values repeat from run to run.
        engine::Random::Seed(7);
        // The folder carries the test's name, so differently named tests do not share files.
        folder =
            std::filesystem::path(::testing::TempDir()) /
            ("arcon-media-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder);
        WritePicture("red.png", 8, 6, {200, 10, 10, 255});
        WritePicture("blue.png", 4, 4, {10, 10, 200, 255});
        std::ofstream(folder / "broken.png") << "not a picture";
    }
    ~GalleryTest() override {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string Path(const char* name) const { return (folder / name).string(); }

    void WritePicture(const char* name, int width, int height, graphics::Color32 colour) {
        graphics::Texture texture(width, height, graphics::TextureFormat::RGBA32, graphics::MipChain::No);
        // Widening before the multiplication keeps the product in size_t; red.png needs 8 x 6 = 48
        // pixels.
        texture.SetPixels32(std::vector<graphics::Color32>(static_cast<size_t>(width) * height, colour));
        auto png = graphics::EncodeToPNG(texture);
        // A failed ASSERT leaves only this function, and the constructor carries on.
        ASSERT_TRUE(png.has_value());
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }

    std::filesystem::path folder;
    LogCapture log;  // declared before the driver: it outlives the engine
    headless::HeadlessDriver driver;
    gallery::HeadlessGalleryPicker picker;
};

}  // namespace arcon::media::testing
