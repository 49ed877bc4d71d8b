#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/debug_log.h"

namespace arcon::test_support {

// Keeps the debug-log lines written while it listens, in order, and puts the sink before it back when it
// stops or is destroyed. A fixture declares it before its driver, so that it outlives the engine.
class LogCapture {
public:
    enum class Listen { Now, Later };

    explicit LogCapture(Listen listen = Listen::Now) {
        if (listen == Listen::Now) Start();
    }
    ~LogCapture() { Stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Start() {
        if (listening_) return;
        previous_ = engine::DebugLog::SetSink([this](std::string_view line) { lines.emplace_back(line); });
        listening_ = true;
    }
    void Stop() {
        if (!listening_) return;
        engine::DebugLog::SetSink(std::move(previous_));
        listening_ = false;
    }

    // The lines that begin with the prefix.
    std::vector<std::string> With(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.starts_with(prefix)) out.push_back(l);
        return out;
    }
    int Count(std::string_view prefix) const { return static_cast<int>(With(prefix).size()); }
    // How many lines are exactly the text.
    int CountEqual(std::string_view text) const {
        int n = 0;
        for (const std::string& l : lines) n += l == text ? 1 : 0;
        return n;
    }
    // Whether a line holds the text.
    bool Mentions(std::string_view text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // The lines on stderr, to explain a failed test.
    void Print() const {
        for (const std::string& l : lines) std::fprintf(stderr, "log: %.300s\n", l.c_str());
    }

    std::vector<std::string> lines;

private:
    engine::DebugLog::Sink previous_;
    bool listening_ = false;
};

}  // namespace arcon::test_support
