/*
 * Packs a text's horizontal and vertical placement into one integer. Horizontal values use the
 * bits from 1 to 32 and vertical ones those from 256 to 8192, so a pair adds up without overlap
 * and each sum stands for one pair.
 */
#pragma once

#include <cstdint>

namespace arcon::content {

// Where the text of a text element sits: one horizontal flag plus one vertical flag.
enum class HorizontalAlignmentFlag : int32_t {
    Left = 1,
    Center = 2,
    Right = 4,
    Justified = 8,
    Flush = 16,
    GeoAligned = 32,
};

// Starts at 256, above the largest horizontal value, 32; a new flag in either enum needs a bit of
// its own.
enum class VerticalAlignmentFlag : int32_t {
    Top = 256,
    Middle = 512,
    Bottom = 1024,
    Baseline = 2048,
    Midline = 4096,
    Capline = 8192,
};

// The 36 combined codes, as the package carries them (written as their integer value).
enum class TextAlignmentCode : int32_t {
    TopLeft = 257,
    TopCenter = 258,
    TopRight = 260,
    TopJustified = 264,
    TopFlush = 272,
    TopGeoAligned = 288,
    MiddleLeft = 513,
    MiddleCenter = 514,
    MiddleRight = 516,
    MiddleJustified = 520,
    MiddleFlush = 528,
    MiddleGeoAligned = 544,
    BottomLeft = 1025,
    BottomCenter = 1026,
    BottomRight = 1028,
    BottomJustified = 1032,
    BottomFlush = 1040,
    BottomGeoAligned = 1056,
    BaselineLeft = 2049,
    BaselineCenter = 2050,
    BaselineRight = 2052,
    BaselineJustified = 2056,
    BaselineFlush = 2064,
    BaselineGeoAligned = 2080,
    MidlineLeft = 4097,
    MidlineCenter = 4098,
    MidlineRight = 4100,
    MidlineJustified = 4104,
    MidlineFlush = 4112,
    MidlineGeoAligned = 4128,
    CaplineLeft = 8193,
    CaplineCenter = 8194,
    CaplineRight = 8196,
    CaplineJustified = 8200,
    CaplineFlush = 8208,
    CaplineGeoAligned = 8224,
};

// Middle and Right give 512 + 4 = 516, which is MiddleRight. Each argument has to be a single
// named flag for the sum to be among the listed codes.
constexpr TextAlignmentCode MakeTextAlignment(VerticalAlignmentFlag vertical,
                                              HorizontalAlignmentFlag horizontal) {
    return static_cast<TextAlignmentCode>(static_cast<int32_t>(vertical) + static_cast<int32_t>(horizontal));
}

}  // namespace arcon::content
