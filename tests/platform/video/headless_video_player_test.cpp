/*
 * Checks that the headless video player logs SetUrl and Play calls in order and reports playing
 * only when Play follows a URL.
 */
#include "platform/video/headless_video_player.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_driver.h"

namespace arcon::video {
namespace {

TEST(HeadlessVideoPlayerTest, RecordsUrlAndPlayInOrder) {
    headless::HeadlessDriver driver;
    auto* player = driver.canvas().CreateChild("video")->AddComponent<HeadlessVideoPlayer>();
    // Without a URL this call is still logged, so the expected list starts with "play".
    player->Play();
    EXPECT_FALSE(player->isPlaying());  // nothing to play yet
    player->SetUrl("file://tmp/clip.mp4");
    player->Play();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->url(), "file://tmp/clip.mp4");
    EXPECT_EQ(player->calls(), (std::vector<std::string>{"play", "url file://tmp/clip.mp4", "play"}));
}

}  // namespace
}  // namespace arcon::video
