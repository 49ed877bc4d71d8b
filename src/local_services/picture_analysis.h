#pragma once

#include <cstdint>

#include "local_services/picture_decoder.h"

namespace arcon::local_services {

struct PictureDetail {
    // No detail at all (one flat colour, give or take compression noise): nothing to track.
    bool flat = true;
    // 0 for a flat picture, else 1 (little detail) to 5 (rich detail).
    int trackingRating = 0;
    // Share of pixels on a strong edge, 0 to 1.
    double edgeDensity = 0;
};

// How well a picture would track. A tracker follows corners and edges, so the measure is the share of
// pixels that lie on a strong brightness edge, taken on a copy shrunk to at most 128 pixels a side (so
// the rating does not depend on resolution, and sensor noise averages out). A pixel is on an edge when
// half the sum of its horizontal and vertical central differences exceeds 12 grey levels. The share
// maps onto the rating: at least 20 % gives 5, 10 % 4, 4 % 3, 1 % 2, anything less 1. A picture whose
// shrunk copy spans at most 4 grey levels is flat and rates 0.
PictureDetail MeasureDetail(const GreyPicture& picture);

// A 64-bit difference hash: the picture shrunk to 9x8 cells, one bit per neighbouring pair in a row
// (set when the left cell is brighter). Near-identical pictures (re-encoded, resized, slightly
// retouched) differ in a few bits only.
uint64_t DifferenceHash(const GreyPicture& picture);
int HammingDistance(uint64_t a, uint64_t b);

// Hashes at most this many bits apart count as the same picture.
inline constexpr int kNearIdenticalBits = 6;

}  // namespace arcon::local_services
