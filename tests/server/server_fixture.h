#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/debug_log.h"
#include "platform/headless/headless_driver.h"
#include "platform/net/http_client.h"
#include "platform/ui/label.h"
#include "server/target_info.h"
#include "support/log_capture.h"

namespace arcon::server::testing {

// A headless engine whose frames take no time (tests move the clocks themselves) and a captured debug log.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_.Start();
        driver_ = std::make_unique<headless::HeadlessDriver>();
        driver_->SetFrameSeconds(0);
    }

    void TearDown() override {
        if (HasFailure()) log_.Print();
        driver_.reset();
        log_.Stop();
    }

    // Runs frames until the condition holds, letting the network move between them.
    bool Pump(const std::function<bool()>& condition, int maxFrames = 5000) {
        for (int i = 0; i < maxFrames; ++i) {
            driver_->RunFrame();
            if (condition()) return true;
            net::HttpClient::Shared().Wait(std::chrono::milliseconds(2));
        }
        return false;
    }

    int CountLog(std::string_view line) const { return log_.CountEqual(line); }
    bool LogMentions(std::string_view text) const { return log_.Mentions(text); }

    // A record display on the canvas with its three labels.
    TargetInfo* AddTargetInfo() {
        engine::SceneObject* panel = canvas().CreateChild("TargetInfo");
        auto* info = panel->AddComponent<TargetInfo>();
        info->dateValue = panel->CreateChild("Date")->AddComponent<ui::Label>();
        info->nameValue = panel->CreateChild("Name")->AddComponent<ui::Label>();
        info->updateValue = panel->CreateChild("Updated")->AddComponent<ui::Label>();
        return info;
    }

    engine::SceneObject& canvas() { return driver_->canvas(); }
    engine::Engine& engine() { return driver_->engine(); }

    test_support::LogCapture log_{test_support::LogCapture::Listen::Later};
    std::unique_ptr<headless::HeadlessDriver> driver_;
};

}  // namespace arcon::server::testing
