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

namespace arcon::server::testing {

// A headless engine whose frames take no time (tests move the clocks themselves) and a captured debug log.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink_ = engine::DebugLog::SetSink([this](std::string_view line) { log_.emplace_back(line); });
        driver_ = std::make_unique<headless::HeadlessDriver>();
        driver_->SetFrameSeconds(0);
    }

    void TearDown() override {
        if (HasFailure())
            for (const auto& line : log_) std::fprintf(stderr, "log: %.300s\n", line.c_str());
        driver_.reset();
        engine::DebugLog::SetSink(std::move(previousSink_));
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

    int CountLog(std::string_view line) const {
        int n = 0;
        for (const auto& l : log_) n += l == line ? 1 : 0;
        return n;
    }
    bool LogMentions(std::string_view text) const {
        for (const auto& l : log_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    engine::SceneObject& canvas() { return driver_->canvas(); }
    engine::Engine& engine() { return driver_->engine(); }

    std::vector<std::string> log_;
    engine::DebugLog::Sink previousSink_;
    std::unique_ptr<headless::HeadlessDriver> driver_;
};

}  // namespace arcon::server::testing
