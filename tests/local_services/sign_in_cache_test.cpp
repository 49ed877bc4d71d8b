#include "local_services/sign_in_cache.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arcon::local_services {
namespace {

using namespace std::chrono_literals;

const ServiceClock::TimePoint kNow{std::chrono::hours(24 * 20000)};
const std::vector<uint8_t> kSalt{1, 2, 3, 4};
const std::vector<uint8_t> kHash{9, 8, 7, 6, 5};

TEST(SignInCacheTest, OnlyTheRememberedPasswordOfTheLoginAgainstTheSameStoredHashIsVerified) {
    SignInCache cache;
    cache.Remember("editor", "right", kSalt, kHash, kNow);
    const std::vector<uint8_t> otherSalt{1, 2, 3, 5};
    const std::vector<uint8_t> otherHash{9, 8, 7, 6, 4};
    struct Case {
        const char* what;
        std::string login, password;
        const std::vector<uint8_t>& salt;
        const std::vector<uint8_t>& hash;
        bool verified;
    };
    const Case cases[] = {
        {"the remembered password", "editor", "right", kSalt, kHash, true},
        {"a wrong password", "editor", "wrong", kSalt, kHash, false},
        {"a prefix of the password", "editor", "righ", kSalt, kHash, false},
        {"an empty password", "editor", "", kSalt, kHash, false},
        {"another login", "editor2", "right", kSalt, kHash, false},
        {"a changed stored salt", "editor", "right", otherSalt, kHash, false},
        {"a changed stored hash", "editor", "right", kSalt, otherHash, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache.Verified(c.login, c.password, c.salt, c.hash, kNow + 1s), c.verified) << c.what;
}

TEST(SignInCacheTest, EntriesEndWithTheirLifetimeAForgetOrANewPasswordAndAreBounded) {
    SignInCache cache({.maxEntries = 2, .lifetime = 60s});
    cache.Remember("a", "pa", kSalt, kHash, kNow);
    EXPECT_TRUE(cache.Verified("a", "pa", kSalt, kHash, kNow + 59s));
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow + 60s));
    // Gone for good once expired, even if the clock is set back.
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow));

    cache.Remember("a", "pa", kSalt, kHash, kNow);
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow - 1s)) << "remembered in the future";
    cache.Forget("a");
    EXPECT_FALSE(cache.Verified("a", "pa", kSalt, kHash, kNow));

    // A login remembered again holds only its newest password.
    cache.Remember("a", "old", kSalt, kHash, kNow);
    cache.Remember("a", "new", kSalt, kHash, kNow);
    EXPECT_FALSE(cache.Verified("a", "old", kSalt, kHash, kNow));
    EXPECT_TRUE(cache.Verified("a", "new", kSalt, kHash, kNow));

    // At the bound the least recently remembered login makes room.
    cache.Remember("b", "pb", kSalt, kHash, kNow);
    cache.Remember("c", "pc", kSalt, kHash, kNow);
    EXPECT_FALSE(cache.Verified("a", "new", kSalt, kHash, kNow));
    EXPECT_TRUE(cache.Verified("b", "pb", kSalt, kHash, kNow));
    EXPECT_TRUE(cache.Verified("c", "pc", kSalt, kHash, kNow));
}

TEST(SignInCacheTest, TwoCachesDoNotShareTheirKey) {
    // What one process remembered means nothing to another: each keys its hashes at random.
    SignInCache one, two;
    one.Remember("a", "pa", kSalt, kHash, kNow);
    EXPECT_FALSE(two.Verified("a", "pa", kSalt, kHash, kNow));
}

}  // namespace
}  // namespace arcon::local_services
