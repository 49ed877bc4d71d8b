/*
 * Keeps one playback state for each video player in the scene and moves it along with the frame
 * time. Update matches the states to the living players, calls Open for a playing one that has no
 * decoder yet, and then Advance, which decodes ahead by one picture and hands the due ones to Show
 * for upload. SurfaceFor later gives the drawing code the texture for an object.
 */
#include "platform/sdl/video_playback.h"

#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/ui/image.h"

namespace arcon::sdl {

namespace {

// Pictures decoded at most in one frame, so that a slow frame does not stall on catching up.
constexpr int kMaxDecodesPerFrame = 8;

// Starts at the player's own object and climbs, so the nearest image wins. Without any image the
// player's own object is the target.
engine::SceneObject* ImageObjectOf(engine::SceneObject& playerObject) {
    for (engine::SceneObject* o = &playerObject; o; o = o->parent()) {
        if (o->GetComponent<ui::Image>()) return o;
    }
    return &playerObject;
}

}  // namespace

void VideoPlayback::Update(engine::Engine& engine, double deltaSeconds) {
    std::vector<video::VideoPlayer*> alive;
    for (engine::SceneObject* o : engine.AllObjects(engine::IncludeInactive::Yes)) {
        for (video::VideoPlayer* p : o->GetComponents<video::VideoPlayer>()) alive.push_back(p);
    }
    // Players that went away take their decoders with them.
    for (auto it = players_.begin(); it != players_.end();) {
        if (!it->second.player) {
            it = players_.erase(it);
        } else {
            ++it;
        }
    }
    for (video::VideoPlayer* player : alive) {
        Playing& p = players_[player];
        if (!p.player) p.player = player;
        p.target = ImageObjectOf(player->gameObject());
        // A new URL replaces the whole state, which drops the old decoder and texture and clears
        // `failed`, so the new file gets its own attempt.
        if (p.url != player->url()) {
            p = Playing{};
            p.player = player;
            p.target = ImageObjectOf(player->gameObject());
            p.url = player->url();
        }
        // A failure lasts until the URL changes, so a bad file is not opened and logged again each
        // frame.
        if (p.url.empty() || p.failed) continue;
        if (!p.decoder && player->isPlaying()) Open(p);
        // While the player is paused or inactive its clock stands still, and playback goes on from
        // the same picture later.
        if (p.decoder && player->isPlaying() && player->isActiveAndEnabled()) Advance(p, deltaSeconds);
    }
}

void VideoPlayback::Open(Playing& p) {
    const std::string path = VideoUrlToPath(p.url);
    auto decoder = VideoDecoder::Open(path);
    if (!decoder) {
        p.failed = true;
        engine::DebugLog::Log("Video cannot be opened: " + path + ": " + decoder.error().message);
        return;
    }
    p.decoder = std::move(*decoder);
    p.clock = 0;
    p.pending.reset();
}

void VideoPlayback::Advance(Playing& p, double deltaSeconds) {
    p.clock += deltaSeconds;
    for (int i = 0; i < kMaxDecodesPerFrame; ++i) {
        if (p.pending) {
            // A picture due later stays pending for a coming frame. The very first one is shown at
            // once, whatever its time, so that the target does not stay blank.
            if (p.pending->seconds > p.clock && p.shown) return;
            Show(p, *p.pending);
            p.pending.reset();
        }
        // Decoding goes on until a picture lies in the future. With the clock at 0.10, a pending
        // picture of 0.08 is shown, the next one at 0.12 is decoded, and the following pass
        // returns with it still pending.
        bool looped = false;
        auto next = p.decoder->Next(looped);
        if (!next) {
            p.failed = true;
            p.decoder.reset();
            engine::DebugLog::Log("Video cannot be played: " + VideoUrlToPath(p.url) + ": " +
                                  next.error().message);
            return;
        }
        // Picture times begin again after a rewind. A clock left at 10 seconds would make the
        // pictures of the next round overdue.
        if (looped) p.clock = 0;
        p.pending = std::move(*next);
    }
}

void VideoPlayback::Show(Playing& p, const VideoFrame& frame) {
    // The texture is kept while the size stays the same, so most updates only copy pixels into it.
    if (!p.texture || p.width != frame.width || p.height != frame.height) {
        p.texture.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                          frame.width, frame.height));
        if (!p.texture) return;
        p.width = frame.width;
        p.height = frame.height;
    }
    SDL_UpdateTexture(p.texture.get(), nullptr, frame.rgba.data(), frame.width * 4);
    p.shown = true;
}

std::optional<VideoSurface> VideoPlayback::SurfaceFor(const engine::SceneObject* object) const {
    for (const auto& [key, p] : players_) {
        // The texture still belongs to the player's state, so the result should be fetched anew
        // after each Update and not stored.
        if (p.shown && p.texture && p.target.Get() == object && p.player && p.player->isPlaying()) {
            return VideoSurface{p.texture.get(), p.width, p.height};
        }
    }
    return std::nullopt;
}

}  // namespace arcon::sdl
