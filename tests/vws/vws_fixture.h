/*
 * Gives each test its own temporary folder, running services and a headless scene holding one
 * component under test. The services start first because the component takes its URL and both keys
 * from them, and a single frame then runs before the test body. Waits asked for by the component
 * go through a callback that records them and advances shared clocks, so tests can check timing
 * through the recorded spans. Teardown destroys the scene before stopping the services it talks
 * to.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "local_services/local_services.h"
#include "platform/clock/clock.h"
#include "platform/engine/debug_log.h"
#include "platform/fs/file_system.h"
#include "platform/graphics/image_conversion.h"
#include "platform/graphics/texture.h"
#include "platform/headless/headless_driver.h"
#include "support/log_capture.h"
#include "support/service_and_tool_clocks.h"
#include "vws/vuforia_tools.h"

namespace arcon::vws::testing {

// A picture with enough detail for the local service to rate it; `seed` makes pictures that differ.
inline std::shared_ptr<graphics::Texture> DetailedPicture(
    int size, uint32_t seed, graphics::TextureFormat format = graphics::TextureFormat::RGBA32) {
    auto texture = std::make_shared<graphics::Texture>(size, size, format, graphics::MipChain::No);
    std::vector<graphics::Color32> pixels(static_cast<size_t>(size) * size);
    // Unsigned arithmetic wraps, so a given seed yields the same pixels on every run; the + 1
    // makes seed 0 start from 1.
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            state = state * 1664525u + 1013904223u;
            // Squares of 8 pixels alternate, and an odd seed swaps dark and light. When the top
            // four bits of state are zero, the pixel flips: with seed 0, pixel (0,0) is dark
            // unless state >> 28 is 0. Dark values span 20 to 83 and light ones 199 to 230, so the
            // two never overlap.
            bool dark = ((x / 8 + y / 8 + static_cast<int>(seed)) % 2 == 0) != ((state >> 28) == 0);
            auto v = static_cast<uint8_t>(dark ? 20 + (state >> 26) : 230 - (state >> 27));
            pixels[static_cast<size_t>(y) * size + x] = {v, v, static_cast<uint8_t>(255 - v), 255};
        }
    }
    texture->SetPixels32(pixels);
    return texture;
}

// The local services on a temporary data folder, with a service clock and a tool clock that move together,
// and a VuforiaTools component set up against them. Nothing waits for real: the tool's waits move both
// clocks on.
class VwsFixture : public ::testing::Test, protected test_support::ServiceAndToolClocks {
protected:
    // Runs after the defaults are filled in and before the services start, so an override can
    // replace any of them.
    virtual void Configure(local_services::LocalServicesOptions&) {}

    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("arcon-vws-it-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id and test name may have left.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        previousFolder_ = fs::DataFolder();
        fs::SetDataFolder(folder_ / "tool");

        local_services::LocalServicesOptions options;
        options.dataDir = folder_ / "services-data";
        options.clock = serviceClock_;
        options.processingTime = std::chrono::milliseconds(5000);
        options.passwordIterations = 1000;
        Configure(options);
        auto started = local_services::LocalServices::Start(options);
        // A failure here leaves SetUp early, yet TearDown still runs, so it has to cope with null
        // services_ and driver_.
        ASSERT_TRUE(started.has_value()) << started.error().message;
        services_ = std::move(*started);

        log_.Start();
        driver_ = std::make_unique<headless::HeadlessDriver>();
        tools_ = driver_->canvas().CreateChild("VuforiaTools")->AddComponent<VuforiaTools>();
        tools_->SetUrl(services_->VwsUrl());
        tools_->vtc.accessKey = services_->credentials().accessKey;
        tools_->vtc.secretKey = services_->credentials().secretKey;
        tools_->SetSleeper([this](std::chrono::milliseconds span) {
            sleeps_.push_back(span);
            if (sleepMovesClocks_) Advance(span);
        });
        driver_->RunFrame();  // set-up
    }

    void TearDown() override {
        // Printed first, so messages from the shutdown below are not in the output.
        if (HasFailure()) log_.Print();
        driver_.reset();
        if (services_) services_->Stop();
        log_.Stop();
        fs::SetDataFolder(previousFolder_);
        std::filesystem::remove_all(folder_);
    }

    fs::Path WritePicture(const std::string& name, uint32_t seed) {
        // The service takes pictures without alpha, as the real one does.
        auto png = graphics::EncodeToPNG(*DetailedPicture(96, seed, graphics::TextureFormat::RGB24));
        EXPECT_TRUE(png.has_value());
        fs::Path file = folder_ / name;
        // Building the string from iterators keeps zero bytes in the PNG data.
        EXPECT_TRUE(fs::WriteText(file, std::string(png->begin(), png->end())));
        return file;
    }

    bool Logged(std::string_view text) const { return log_.Mentions(text); }

    std::filesystem::path folder_;
    std::filesystem::path previousFolder_;
    test_support::LogCapture log_{test_support::LogCapture::Listen::Later};
    std::vector<std::chrono::milliseconds> sleeps_;
    // When false, waits are still recorded but time stands still.
    bool sleepMovesClocks_ = true;
    std::unique_ptr<local_services::LocalServices> services_;
    std::unique_ptr<headless::HeadlessDriver> driver_;
    // Not owned; unusable once driver_ is reset.
    VuforiaTools* tools_ = nullptr;
};

}  // namespace arcon::vws::testing
