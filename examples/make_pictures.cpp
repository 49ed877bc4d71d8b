// Writes the pictures of the sample construction: a photo-like landscape as the target picture, a single
// content picture and three slides. Everything is drawn here from fixed seeds, so every run writes the
// same files.
//
//     arcon_example_pictures DIR      (writes DIR/target.png, DIR/single.png, DIR/slide1.png ... slide3.png)
//     arcon_example_pictures DIR --large N
//                                     (also N slides of 4000 x 3000, DIR/large1.png ..., and DIR/large.json,
//                                      a construction of the target picture and a slideshow of them: the
//                                      case the window's publish speed is measured on)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/png_codec.h"

namespace {

// Channels are meant for 0..1 but may leave it while a colour is built, since the grain is added
// without a clamp; Write clamps them at the end.
struct Rgb {
    float r, g, b;
};

// t = 0 gives a and t = 1 gives b; t is not clamped here, so callers keep it within 0..1.
Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Smooth value noise on an integer lattice with a hashed value per corner.
float Hash(int x, int y, uint32_t seed) {
    // The arithmetic is unsigned so that negative coordinates and overflow wrap modulo 2^32
    // instead of being undefined, which keeps the pictures the same on every run.
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 24 bits fit a float exactly, so the result covers 0..1 with both ends included.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

float Noise(float x, float y, uint32_t seed) {
    // A plain cast would round towards zero; floor keeps the fraction in 0..1 for negative input
    // too: -0.3 falls in cell -1 with fraction 0.7.
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(xi);
    float fy = y - static_cast<float>(yi);
    // The curve 3t² - 2t³ is flat at both ends, so neighbouring cells join without creases; 0.25
    // becomes about 0.156.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed);
    const float c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Fractal noise: octaves of value noise, each twice as fine and half as strong.
float Fbm(float x, float y, uint32_t seed, int octaves = 6) {
    // The amplitudes add up to less than 1 (six octaves: 0.984), so the sum stays within 0..1. The
    // shifted seed gives each octave its own lattice values.
    float sum = 0, amplitude = 0.5f, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise(x * frequency, y * frequency, seed + static_cast<uint32_t>(i) * 17u);
        frequency *= 2;
        amplitude *= 0.5f;
    }
    return sum;
}

using Painter = std::function<Rgb(float u, float v, int x, int y)>;

// Calls paint once per pixel, row by row from the top, and overwrites an existing file. u and v
// stop just short of 1: at width 400 the last u is 0.9975. On failure it prints the reason and
// returns false.
bool Write(const std::filesystem::path& file, int width, int height, const Painter& paint) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // u to the right, v downwards, both 0..1.
            const Rgb c = paint(static_cast<float>(x) / static_cast<float>(width),
                                static_cast<float>(y) / static_cast<float>(height), x, y);
            uint8_t* p =
                &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            // The clamp must come before the cast, because converting an out-of-range float to an
            // 8-bit integer is undefined. Adding 0.5 rounds to nearest: 0.5 gives 128, 1.0 gives
            // 255.
            p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255.0f + 0.5f);
            p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255.0f + 0.5f);
            p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    arcon::graphics::PngOptions options;
    options.compressionLevel = 9;
    options.filter = arcon::graphics::PngFilter::Adaptive;
    auto png =
        arcon::graphics::EncodePng(pixels, width, height, 3, arcon::graphics::RowOrder::TopFirst, options);
    if (!png) {
        std::fprintf(stderr, "%s: %s\n", file.string().c_str(), png.error().message.c_str());
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Closing before the test flushes the buffer, so a full disk is noticed here; a failed open is
    // caught by the same test.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the file\n", file.string().c_str());
        return false;
    }
    return true;
}

// A mountain lake at dusk: sky, sun, three ridges of mountains, a forest line, the lake with the
// reflection, and grain.
Rgb Landscape(float u, float v, int x, int y) {
    const float horizon = 0.62f;
    // Gives the v of the crest at u. v grows downwards, so subtracting raises the crest: the far
    // ridge peaks between about 0.20 and 0.50.
    auto ridge = [](float u, float base, float height, uint32_t seed) {
        return base - height * Fbm(u * 4, 0.5f, seed, 7);
    };
    auto above = [&](float u, float v) -> Rgb {
        // v must not exceed the horizon here, or pow gets a negative base and yields NaN; both
        // calls of this lambda keep to that.
        Rgb sky = Mix({0.98f, 0.62f, 0.35f}, {0.20f, 0.30f, 0.62f}, std::pow(1 - v / horizon, 0.8f));
        const float du = u - 0.68f, dv = v - 0.40f;
        // A Gaussian glow: 0.05 from the centre it is exp(-1.5), about 0.22. The factor 1.5 with
        // the cap below turns the middle into a solid disc.
        const float sun = std::exp(-(du * du + dv * dv) * 600);
        sky = Mix(sky, {1.0f, 0.93f, 0.75f}, std::min(1.0f, sun * 1.5f));
        // The higher frequency in v flattens the clouds into bands. Noise below 0.55 leaves the
        // sky clear, 0.65 mixes in 0.3, and the last factor fades them out towards the horizon.
        const float cloud = Fbm(u * 6, v * 14, 5);
        sky =
            Mix(sky, {0.95f, 0.80f, 0.78f}, std::clamp((cloud - 0.55f) * 3, 0.0f, 0.6f) * (1 - v / horizon));
        struct Ridge {
            float base, height;
            uint32_t seed;
            Rgb color;
        };
        // Listed from far to near, because each ridge paints over the ones before it. Seed 11 also
        // marks the far ridge for the snow test below, so the two must change together.
        const Ridge ridges[] = {{0.50f, 0.30f, 11, {0.42f, 0.40f, 0.55f}},
                                {0.58f, 0.25f, 23, {0.28f, 0.30f, 0.40f}},
                                {0.64f, 0.16f, 37, {0.16f, 0.22f, 0.20f}}};
        Rgb c = sky;
        for (const Ridge& r : ridges) {
            if (v > ridge(u, r.base, r.height, r.seed)) {
                const float rock = Fbm(u * 40, v * 40, r.seed + 3, 5);
                c = Mix(r.color, {r.color.r * 1.5f, r.color.g * 1.5f, r.color.b * 1.4f}, rock);
                // Snow on the highest parts of the far ridge.
                if (r.seed == 11 && v < 0.32f + 0.1f * rock) c = Mix(c, {0.92f, 0.92f, 0.97f}, 0.8f);
            }
        }
        // The forest line along the shore.
        const float trees = horizon - 0.035f - 0.03f * Fbm(u * 90, 0.2f, 41, 3);
        // Comes after the ridges so that the trees cover their feet.
        if (v > trees) c = Mix({0.05f, 0.14f, 0.08f}, {0.12f, 0.25f, 0.12f}, Fbm(u * 120, v * 120, 43, 3));
        return c;
    };
    Rgb c;
    if (v < horizon) {
        c = above(u, v);
    } else {
        // The reflection, rippled and darkened.
        const float mirrored = horizon - (v - horizon) * 1.6f;
        // Shifts the reflection sideways by at most 0.004, about 5 pixels at width 1200; the noise
        // bends the bands so they do not run straight.
        const float ripple = 0.004f * std::sin(v * 900 + 6 * Fbm(u * 8, v * 30, 51));
        // The sideways shift can leave the picture at its edges, hence the clamp. For v = 0.72 the
        // mirrored height is 0.46.
        c = above(std::clamp(u + ripple, 0.0f, 1.0f), std::max(0.0f, mirrored));
        // The share of dark water grows from 0.35 at the shore to nearly 0.75 at the bottom.
        c = Mix(c, {0.05f, 0.10f, 0.16f}, 0.35f + 0.4f * (v - horizon) / (1 - horizon));
    }
    // Hashed from the pixel position, so neighbours are unrelated; one offset of up to 0.025
    // either way for all three channels changes brightness, not hue.
    const float grain = (Hash(x, y, 99) - 0.5f) * 0.05f;
    return {c.r + grain, c.g + grain, c.b + grain};
}

// A flower: petals around a centre, on a leafy background.
Rgb Flower(float u, float v, int x, int y) {
    const float du = u - 0.5f, dv = v - 0.5f;
    const float r = std::sqrt(du * du + dv * dv);
    const float a = std::atan2(dv, du);
    // The edge swings between radius 0.16 and 0.40, making seven petals. The factor must be a
    // whole number for the edge to meet where atan2 jumps from pi to -pi.
    const float petal = 0.28f + 0.12f * std::cos(a * 7);
    Rgb c = Mix({0.10f, 0.35f, 0.12f}, {0.30f, 0.55f, 0.20f}, Fbm(u * 10, v * 10, 61));
    if (r < petal) c = Mix({0.95f, 0.35f, 0.55f}, {1.0f, 0.80f, 0.85f}, r / petal);
    // Painted last to cover the petals; 0.09 is below the smallest petal radius, so no background
    // shows between.
    if (r < 0.09f) c = Mix({0.95f, 0.75f, 0.10f}, {0.55f, 0.35f, 0.05f}, Fbm(u * 60, v * 60, 67));
    const float grain = (Hash(x, y, 71) - 0.5f) * 0.04f;
    return {c.r + grain, c.g + grain, c.b + grain};
}

// A slide: a gradient in its own colours with circles.
Painter Slide(Rgb from, Rgb to, uint32_t seed) {
    // Captures by copy, since the painter is used after Slide has returned.
    return [=](float u, float v, int x, int y) {
        Rgb c = Mix(from, to, u * 0.7f + v * 0.3f);
        for (int i = 0; i < 6; ++i) {
            const float cx = Hash(i, 1, seed), cy = Hash(i, 2, seed), cr = 0.05f + 0.12f * Hash(i, 3, seed);
            // The factor 1.5 is the 480 x 320 aspect ratio and keeps the circles round; on the
            // 4000 x 3000 slides they come out slightly narrow.
            const float du = (u - cx) * 1.5f, dv = v - cy;
            if (du * du + dv * dv < cr * cr) c = Mix(c, {1, 1, 1}, 0.35f);
        }
        const float grain = (Hash(x, y, seed + 5) - 0.5f) * 0.04f;
        return Rgb{c.r + grain, c.g + grain, c.b + grain};
    };
}

}  // namespace

int main(int argc, char** argv) {
    int large = 0;
    // atoi gives 0 for text that is not a number, and another option leaves large at 0, so the
    // range check below refuses both.
    if (argc == 4 && std::string_view(argv[2]) == "--large") large = std::atoi(argv[3]);
    if ((argc != 2 && argc != 4) || (argc == 4 && (large < 1 || large > 20))) {
        std::fprintf(stderr, "usage: %s DIR [--large N]   (N from 1 to 20)\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", dir.string().c_str(), ec.message().c_str());
        return 1;
    }
    // The chain of ok stops at the first failed picture, and the exit code is then 1.
    bool ok = Write(dir / "target.png", 1200, 900, Landscape);
    ok = ok && Write(dir / "single.png", 400, 400, Flower);
    ok = ok && Write(dir / "slide1.png", 480, 320, Slide({0.90f, 0.30f, 0.20f}, {0.95f, 0.75f, 0.20f}, 101));
    ok = ok && Write(dir / "slide2.png", 480, 320, Slide({0.15f, 0.45f, 0.85f}, {0.30f, 0.85f, 0.80f}, 202));
    ok = ok && Write(dir / "slide3.png", 480, 320, Slide({0.45f, 0.20f, 0.70f}, {0.90f, 0.40f, 0.70f}, 303));
    std::string slides;
    for (int i = 1; ok && i <= large; ++i) {
        const auto k = static_cast<uint32_t>(i);
        const std::string name = "large" + std::to_string(i) + ".png";
        ok = Write(dir / name, 4000, 3000,
                   Slide({0.2f + 0.1f * static_cast<float>(i % 5), 0.3f, 0.6f}, {0.9f, 0.7f, 0.3f}, 400 + k));
        slides += (i > 1 ? ", \"" : "\"") + name + "\"";
    }
    // Written last, so the construction appears only once every picture it names has been written.
    if (ok && large > 0) {
        std::FILE* f = std::fopen((dir / "large.json").string().c_str(), "w");
        ok = f != nullptr;
        if (f != nullptr) {
            std::fprintf(f,
                         "{\"target\": {\"picture\": \"target.png\", \"name\": \"Large slides\"},\n"
                         " \"elements\": [{\"kind\": \"slideshow\", \"position\": {\"x\": 0, \"y\": 0}}],\n"
                         " \"slides\": [%s]}\n",
                         slides.c_str());
            // fclose writes out what is still buffered, so its result counts as part of the write.
            ok = std::fclose(f) == 0;
        }
    }
    return ok ? 0 : 1;
}
