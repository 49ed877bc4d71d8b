/*
 * Turns pixels into PNG files and back. The encoder checks its arguments and then takes one of two
 * paths: a single libspng stream fed row by row, or bands of rows that pool workers filter and
 * deflate into their own IDAT chunks. In the band path the calling thread afterwards combines the
 * checksums in row order, completes the last chunk and joins everything between header and end
 * chunk. The decoder checks the picture's size from the header before it allocates pixels, and
 * delivers rows bottom first on both its plain and its interlaced route.
 */
#include "platform/graphics/png_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include <spng.h>
#include <zlib.h>

#include "platform/graphics/picture_limits.h"
#include "platform/graphics/worker_pool.h"

namespace arcon::graphics {

namespace {

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

// libspng's codes, mapped onto ours.
Error SpngError(int code, const char* what) {
    ErrorCode mapped = ErrorCode::Invalid;
    switch (code) {
        case SPNG_EMEM:
            mapped = ErrorCode::Internal;
            break;
        // Sizes and limits that were exceeded are told apart from damaged data, so a caller can
        // say that the picture is too big.
        case SPNG_EUSER_WIDTH:
        case SPNG_EUSER_HEIGHT:
        case SPNG_ECHUNK_LIMITS:
        case SPNG_EOVERFLOW:
            mapped = ErrorCode::TooLarge;
            break;
        // These codes point at how the library was called rather than at the file's bytes, so they
        // count as internal errors.
        case SPNG_EINVAL:
        case SPNG_EFMT:
        case SPNG_EBUFSIZ:
            mapped = ErrorCode::Internal;
            break;
        default:
            mapped = ErrorCode::Invalid;
            break;
    }
    return Error(mapped, std::string(what) + ": " + spng_strerror(code));
}

// Write callback for libspng: `user` is the vector given to spng_set_png_stream, and returning 0
// reports success.
int AppendToVector(spng_ctx*, void* user, void* data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + length);
    return 0;
}

// PNG stores integers with the highest byte first: a width of 800 (0x320) becomes 00 00 03 20.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], std::span<const uint8_t> data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // The length field counts the data alone and stays outside the CRC, so the CRC starts from
    // this offset. With empty data, as for IEND, it covers just the four type bytes.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uInt crc = static_cast<uInt>(crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + data.size())));
    PutBigEndian(out, static_cast<uint32_t>(crc));
}

// One band of rows as a whole IDAT chunk: length, type, the deflate blocks (the first band's led by the zlib
// header, the last band's followed by the stream's checksum) and the chunk's CRC. Everything but the last
// band's checksum and CRC is computed by the worker that deflates the band.
struct Band {
    std::vector<uint8_t> chunk;
    // Adler-32 of this band's filtered bytes, started from 1 as if the band were a stream of its
    // own; adler32_combine expects that.
    uLong adler = 1;
    // Size before compression, filter bytes included; combining the checksums needs it.
    size_t filteredBytes = 0;
    // Set by the worker and looked at after the parallel loop, since the loop body returns
    // nothing.
    int error = Z_OK;
};

constexpr size_t kChunkHead = 8;  // length and type
// Rows are filtered into a small buffer and deflated from there while still in the cache.
constexpr size_t kFilterBytes = size_t{64} << 10;

// Overwrites four bytes that must already exist, for fields whose value is known only after the
// data behind or before them.
void PutBigEndianAt(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// The zlib header's two bytes for a 32 KB window at this compression level.
std::array<uint8_t, 2> ZlibHeader(int level) {
    // A hint about the effort spent, which inflating does not depend on: level 1 gives 0, level 5
    // gives 1, level 6 gives 2 and level 9 gives 3.
    const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned cmf = 0x78;
    unsigned flg = static_cast<unsigned>(flevel) << 6;
    // The two bytes read as one big-endian number must be a multiple of 31. At level 1, 0x7800
    // leaves 30, so 1 is added and the header is 78 01; at level 6, 0x7880 leaves 3, so 28 is
    // added, giving 78 9C.
    flg += 31 - ((cmf << 8) + flg) % 31;
    return {static_cast<uint8_t>(cmf), static_cast<uint8_t>(flg)};
}

// Filters rows [begin, end) with SUB and deflates them as raw deflate blocks; all but the last band end
// with a sync flush (an empty stored block, byte aligned, not final), so that the bands can be joined.
void EncodeBand(std::span<const uint8_t> pixels, size_t stride, int height, int channels, RowOrder order,
                const PngOptions& options, int begin, int end, bool first, bool last, Band& band) {
    // One more byte a row, for the filter type that precedes it.
    const size_t filteredStride = stride + 1;
    // For RGB rows 3000 pixels wide, 65536 / 9001 gives 7 rows at once. A row larger than the
    // buffer size still goes through, alone.
    const size_t rowsAtOnce = std::max<size_t>(1, kFilterBytes / filteredStride);
    // Kept per thread so that a worker reuses the memory for its next band. Old contents do not
    // matter: the rows are written before deflate reads them.
    thread_local std::vector<uint8_t> filtered;
    filtered.resize(filteredStride * rowsAtOnce);
    band.filteredBytes = filteredStride * static_cast<size_t>(end - begin);

    z_stream z{};
    const int strategy = options.strategy == PngStrategy::RunLength ? Z_RLE : Z_DEFAULT_STRATEGY;
    // Negative window bits ask for raw deflate without zlib header or checksum, which may appear
    // only once in the joined stream. Each band starts with a fresh state, so no match reaches
    // back into another band and the bands can be deflated in any order.
    band.error = deflateInit2(&z, options.compressionLevel, Z_DEFLATED, -15, 8, strategy);
    if (band.error != Z_OK) return;
    const size_t lead = kChunkHead + (first ? 2 : 0);
    // deflateBound assumes one finishing call, so 16 bytes are added as room for the flush marker;
    // then come 4 for the stream checksum and 4 for the CRC.
    band.chunk.resize(lead + deflateBound(&z, static_cast<uLong>(band.filteredBytes)) + 16 + 4 + 4);
    if (first) {
        const auto header = ZlibHeader(options.compressionLevel);
        band.chunk[kChunkHead] = header[0];
        band.chunk[kChunkHead + 1] = header[1];
    }
    z.next_out = band.chunk.data() + lead;
    // The last 8 bytes are held back from deflate, so checksum and CRC fit behind the data however
    // much it writes.
    z.avail_out = static_cast<uInt>(band.chunk.size() - lead - 8);
    uLong adler = 1;
    int rc = Z_OK;
    for (int at = begin; at < end && rc == Z_OK;) {
        const int count = static_cast<int>(std::min<size_t>(rowsAtOnce, static_cast<size_t>(end - at)));
        for (int i = 0; i < count; ++i) {
            // Rows are counted from the top of the picture; for bottom-first pixels of height 10,
            // output row 0 is read from input row 9.
            const int row = order == RowOrder::TopFirst ? at + i : height - 1 - (at + i);
            const uint8_t* in = pixels.data() + static_cast<size_t>(row) * stride;
            uint8_t* out = filtered.data() + static_cast<size_t>(i) * filteredStride;
            out[0] = 1;  // SUB: each byte less the one of the pixel to its left
            // The first pixel has no left neighbour; the filter takes it as zero, so its bytes go
            // through unchanged.
            std::memcpy(out + 1, in, static_cast<size_t>(channels));
            // The difference wraps modulo 256: 5 after 10 is stored as 251, and a reader gets 10 +
            // 251 = 261, which is 5 again. The neighbour is read from the unfiltered input, as the
            // filter demands.
            for (size_t x = static_cast<size_t>(channels); x < stride; ++x)
                out[1 + x] = static_cast<uint8_t>(in[x] - in[x - static_cast<size_t>(channels)]);
        }
        at += count;
        const size_t bytes = filteredStride * static_cast<size_t>(count);
        // The zlib checksum covers the data before compression, which here means the filtered rows
        // with their filter bytes.
        adler = adler32(adler, filtered.data(), static_cast<uInt>(bytes));
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(bytes);
        // `at` has already moved past these rows, so the flush happens with the band's final batch
        // only; flushing earlier would cost compression.
        const int flush = at < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        rc = deflate(&z, flush);
        if (flush == Z_FINISH) {
            // Finishing has to succeed in this one call. Z_OK would mean that output space ran out
            // with the stream still open, so it is turned into an error.
            rc = rc == Z_STREAM_END ? Z_OK : Z_BUF_ERROR;
        } else if (rc == Z_OK && z.avail_in != 0) {
            // Input left over means the output is full, and the next batch would overwrite those
            // bytes in `filtered`.
            rc = Z_BUF_ERROR;
        }
    }
    band.error = rc;
    band.adler = adler;
    // The last band's chunk length already counts the 4 checksum bytes, though their value is not
    // known yet.
    const size_t dataBytes = (first ? 2 : 0) + z.total_out + (last ? 4 : 0);
    // Comes before the error return, so zlib's state is released on failure too.
    deflateEnd(&z);
    if (band.error != Z_OK) return;
    // Cuts the generous estimate down to head, data and CRC. The joining code relies on this exact
    // size, both to append the chunk and to find the last band's fields from its end.
    band.chunk.resize(kChunkHead + dataBytes + 4);
    PutBigEndianAt(band.chunk.data(), static_cast<uint32_t>(dataBytes));
    std::memcpy(band.chunk.data() + 4, "IDAT", 4);
    if (!last) {
        const uLong crc = crc32(0L, band.chunk.data() + 4, static_cast<uInt>(4 + dataBytes));
        PutBigEndianAt(band.chunk.data() + kChunkHead + dataBytes, static_cast<uint32_t>(crc));
    }
}

// Expects the size, channel count and pixel length to have been checked by EncodePng; a zero
// stride or height would break the divisions and the use of the last band.
Result<std::vector<uint8_t>> EncodePngInBands(std::span<const uint8_t> pixels, int width, int height,
                                              int channels, RowOrder order, const PngOptions& options) {
    if (options.compressionLevel < 0 || options.compressionLevel > 9)
        return Fail(ErrorCode::Invalid, "PNG encoding: compression level outside 0..9");
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // About a quarter of a megabyte of pixels a band: over a hundred bands for a large photograph, so that
    // the threads finish close together.
    int rows = options.rowsPerChunk;
    // RGB rows 3000 pixels wide give 262144 / 9000 = 29 rows a band; rows over a quarter of a
    // megabyte get a band each.
    if (rows <= 0) rows = static_cast<int>(std::max<size_t>(1, (size_t{256} << 10) / stride));
    // Rounds up: 100 rows in bands of 29 make 4 bands, the last with the remaining 13.
    const int bandCount = (height + rows - 1) / rows;
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    // Each call writes only its own element of `bands`, which is sized beforehand, so no lock is
    // needed. The code below reads the results at once and so relies on ParallelFor returning
    // after all bands are done.
    WorkerPool::Shared().ParallelFor(bandCount, 1, [&](int first, int last) {
        for (int b = first; b < last; ++b) {
            EncodeBand(pixels, stride, height, channels, order, options, b * rows,
                       std::min(height, (b + 1) * rows), b == 0, b == bandCount - 1,
                       bands[static_cast<size_t>(b)]);
        }
    });
    size_t total = 0;
    // 1 is the Adler-32 of no data. Combining depends on order, so the bands are taken from first
    // to last.
    uLong adler = 1;
    for (const Band& band : bands) {
        if (band.error != Z_OK) return Fail(ErrorCode::Internal, "PNG encoding: deflate failed");
        total += band.chunk.size();
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes));
    }
    // The last band closes the stream with the combined checksum, and only then has its CRC.
    {
        std::vector<uint8_t>& chunk = bands.back().chunk;
        // The chunk ends with 4 checksum bytes and 4 CRC bytes; this is where the CRC starts.
        const size_t dataEnd = chunk.size() - 4;
        PutBigEndianAt(chunk.data() + dataEnd - 4, static_cast<uint32_t>(adler));
        // The range runs from the type at offset 4 up to the CRC, so the checksum has to be in
        // place first.
        const uLong crc = crc32(0L, chunk.data() + 4, static_cast<uInt>(dataEnd - 4));
        PutBigEndianAt(chunk.data() + dataEnd, static_cast<uint32_t>(crc));
    }

    std::vector<uint8_t> out;
    // Signature (8), IHDR (25) and IEND (12) take 45 bytes, so appending the chunks never
    // reallocates.
    out.reserve(total + 64);
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    PutBigEndian(ihdr, static_cast<uint32_t>(width));
    PutBigEndian(ihdr, static_cast<uint32_t>(height));
    // Bit depth 8, then colour type 6 for RGBA or 2 for RGB; the zeros are the standard
    // compression and filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    PutChunk(out, "IHDR", ihdr);
    for (Band& band : bands) {
        out.insert(out.end(), band.chunk.begin(), band.chunk.end());
        // Frees the band's memory as soon as it is copied; clear() would keep the capacity, and
        // the picture would be held twice until the end.
        std::vector<uint8_t>().swap(band.chunk);
    }
    PutChunk(out, "IEND", {});
    return out;
}

}  // namespace

// Looks at the signature only, so a true result says nothing about the rest of the file. The size
// is tested first, so shorter input is not read past its end.
bool LooksLikePng(std::span<const uint8_t> file) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0;
}

Result<std::vector<uint8_t>> EncodePng(std::span<const uint8_t> pixels, int width, int height, int channels,
                                       RowOrder order, const PngOptions& options) {
    if (width < 1 || height < 1 || (channels != 3 && channels != 4)) {
        return Fail(ErrorCode::Invalid, "PNG encoding needs a size of at least 1 x 1 and 3 or 4 channels");
    }
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // Extra bytes after the last row are accepted and ignored.
    if (pixels.size() < stride * static_cast<size_t>(height)) {
        return Fail(ErrorCode::Invalid, "PNG encoding: fewer pixels than the size needs");
    }
    // The band encoder knows only SUB, so adaptive filtering goes through libspng at any size. A
    // positive rowsPerChunk forces bands even for a tiny picture; otherwise 2000 x 1500 RGBA
    // (12,000,000 bytes) is split and 1000 x 1000 (4,000,000) is not.
    if (options.filter == PngFilter::Sub &&
        (options.rowsPerChunk > 0 || stride * static_cast<size_t>(height) >= kParallelPngBytes)) {
        return EncodePngInBands(pixels, width, height, channels, order, options);
    }
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return Fail(ErrorCode::Internal, "PNG encoder: out of memory");
    std::vector<uint8_t> out;
    // Half the raw size is only a starting guess; the vector grows if the file needs more.
    out.reserve(stride * static_cast<size_t>(height) / 2);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(width);
    ihdr.height = static_cast<uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    // Each further step runs only while rc is 0, so the first failure is the one reported.
    int rc = spng_set_png_stream(ctx.get(), AppendToVector, &out);
    if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, options.compressionLevel);
    if (rc == 0) {
        rc = spng_set_option(
            ctx.get(), SPNG_FILTER_CHOICE,
            options.filter == PngFilter::Sub ? SPNG_FILTER_CHOICE_SUB : SPNG_FILTER_CHOICE_ALL);
    }
    if (rc == 0 && options.strategy == PngStrategy::RunLength) {
        rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE);
    }
    // No pixels are passed here because the rows follow one by one, which lets either row order be
    // encoded without a flipped copy. The finalize flag has the end chunk written after the last
    // row.
    if (rc == 0)
        rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (rc != 0) return std::unexpected(SpngError(rc, "PNG encoding"));
    for (int i = 0; i < height; ++i) {
        const int row = order == RowOrder::TopFirst ? i : height - 1 - i;
        rc = spng_encode_row(ctx.get(), pixels.data() + static_cast<size_t>(row) * stride, stride);
        // libspng answers the last row with SPNG_EOI, which is success here and not an error.
        if (rc != 0 && rc != SPNG_EOI) return std::unexpected(SpngError(rc, "PNG encoding"));
    }
    if (rc != SPNG_EOI) return Fail(ErrorCode::Internal, "PNG encoding ended before the last row");
    return out;
}

Result<DecodedPicture> DecodePng(std::span<const uint8_t> file, int channels) {
    if (channels != 3 && channels != 4) return Fail(ErrorCode::Invalid, "PNG decoding gives 3 or 4 channels");
    if (!LooksLikePng(file)) return Fail(ErrorCode::Invalid, "not a PNG file");
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return Fail(ErrorCode::Internal, "PNG decoder: out of memory");
    // The limits must be set before the header is read, as that is where they are applied.
    int rc = spng_set_image_limits(ctx.get(), kMaxPictureSide, kMaxPictureSide);
    // Text and other ancillary chunks are capped so that they cannot take the memory the pixels may not.
    if (rc == 0) rc = spng_set_chunk_limits(ctx.get(), 16u << 20, 64u << 20);
    if (rc == 0) rc = spng_set_png_buffer(ctx.get(), file.data(), file.size());
    spng_ihdr ihdr{};
    if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
    // Caught ahead of the general mapping so that the message can name the limit.
    if (rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT) {
        return Fail(ErrorCode::TooLarge,
                    "PNG picture wider or taller than " + std::to_string(kMaxPictureSide) + " pixels");
    }
    if (rc != 0) return std::unexpected(SpngError(rc, "PNG decoding"));
    // Two sides within their limit can still multiply to too many pixels. The product is taken in
    // 64 bits, and before any pixel memory is allocated.
    if (static_cast<uint64_t>(ihdr.width) * ihdr.height > kMaxPicturePixels) {
        return Fail(ErrorCode::TooLarge,
                    "PNG picture over " + std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels");
    }
    const int format = channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t size = 0;
    rc = spng_decoded_image_size(ctx.get(), format, &size);
    if (rc != 0) return std::unexpected(SpngError(rc, "PNG decoding"));
    DecodedPicture picture;
    picture.width = static_cast<int>(ihdr.width);
    picture.height = static_cast<int>(ihdr.height);
    picture.channels = channels;
    const size_t stride = static_cast<size_t>(picture.width) * static_cast<size_t>(channels);
    // The new bytes are uninitialised, so the code below has to fill them all or return an error
    // without the picture.
    picture.pixels.resize(size);
    uint8_t* out = picture.pixels.data();
    if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        // Row by row, each straight to its place bottom first: no second buffer and no flip.
        rc = spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        if (rc != 0) return std::unexpected(SpngError(rc, "PNG decoding"));
        spng_row_info row{};
        // row_num counts from the top, so row 0 lands at height - 1 and the last row at the start
        // of the buffer.
        while ((rc = spng_get_row_info(ctx.get(), &row)) == 0) {
            rc = spng_decode_row(
                ctx.get(), out + static_cast<size_t>(picture.height - 1 - row.row_num) * stride, stride);
            if (rc != 0) break;
        }
        // The loop ends on any nonzero code; only SPNG_EOI means that all rows arrived, so a
        // truncated file fails here.
        if (rc != SPNG_EOI) return std::unexpected(SpngError(rc, "PNG decoding"));
    } else {
        // Interlaced rows come in passes: the whole picture first, then its rows swapped in place.
        rc = spng_decode_image(ctx.get(), out, size, format, SPNG_DECODE_TRNS);
        if (rc != 0) return std::unexpected(SpngError(rc, "PNG decoding"));
        // With 5 rows, 0 and 4 then 1 and 3 change places, and the middle row stays where it is.
        for (int top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
            std::swap_ranges(out + static_cast<size_t>(top) * stride,
                             out + static_cast<size_t>(top + 1) * stride,
                             out + static_cast<size_t>(bottom) * stride);
        }
    }
    return picture;
}

}  // namespace arcon::graphics
