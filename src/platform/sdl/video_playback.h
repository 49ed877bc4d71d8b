#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL.h>

#include "platform/engine/handle.h"
#include "platform/engine/scene_object.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/video_decoder.h"
#include "platform/video/video_player.h"

namespace arcon::engine {
class Engine;
}

namespace arcon::sdl {

// What a playing video shows: the current picture as a texture, with its size.
struct VideoSurface {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

// Plays the scene's video players: each one that plays a URL gets a decoder, its pictures advance with the
// frame time and loop at the end, and the current one is shown in the image display of the player's object
// (or of its nearest parent that has one). A file that cannot be opened shows nothing and is reported in one
// log line.
class VideoPlayback {
public:
    explicit VideoPlayback(SDL_Renderer* renderer) : renderer_(renderer) {}

    void Update(engine::Engine& engine, double deltaSeconds);
    // The picture shown over the object, if a player shows one there.
    std::optional<VideoSurface> SurfaceFor(const engine::SceneObject* object) const;
    int playerCount() const { return static_cast<int>(players_.size()); }

private:
    struct Playing {
        engine::Handle<video::VideoPlayer> player;
        engine::Handle<engine::SceneObject> target;
        std::string url;
        std::unique_ptr<VideoDecoder> decoder;
        std::optional<VideoFrame> pending;
        TexturePtr texture;
        int width = 0;
        int height = 0;
        double clock = 0;
        bool failed = false;
        bool shown = false;
    };

    void Open(Playing& p);
    void Advance(Playing& p, double deltaSeconds);
    void Show(Playing& p, const VideoFrame& frame);

    SDL_Renderer* renderer_;
    std::unordered_map<const video::VideoPlayer*, Playing> players_;
};

}  // namespace arcon::sdl
