#pragma once

// The picture the media benchmarks work on: the size of a phone photograph, with content that compresses
// and resamples like one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace arcon::bench {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth shading, a few edges and sensor-like noise: compresses and resamples like a phone photograph.
inline std::vector<uint8_t> PhotoLike(int width, int height, int channels) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    uint32_t seed = 2024;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / width;
            const float fy = static_cast<float>(y) / height;
            const float shade = 0.5f + 0.3f * std::sin(fx * 9.0f + fy * 4.0f) * std::cos(fy * 7.0f);
            const bool object = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                                (height / 4) * (height / 4);
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 29) - 4;
                const float base = object ? 0.8f - 0.2f * c * fy : shade * (0.6f + 0.2f * c) + 0.1f * fx;
                p[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(base * 255.0f) + noise, 0, 255));
            }
            if (channels == 4) p[3] = 255;
        }
    }
    return pixels;
}

}  // namespace arcon::bench
