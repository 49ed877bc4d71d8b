/*
 * Keeps the process's bridge in one shared slot, with a mutex guarding each read and replacement.
 * Current() fills an empty slot with a new DesktopAndroidBridge, so after SetCurrent() with null
 * the next Current() call builds a fresh one.
 */
#include "platform/android/android_bridge.h"

#include <mutex>

#include "platform/android/desktop_android_bridge.h"

namespace arcon::android {

namespace {

std::mutex& BridgeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AndroidBridge>& Slot() {
    static std::shared_ptr<AndroidBridge> bridge;
    return bridge;
}

}  // namespace

AndroidBridge& AndroidBridge::Current() {
    std::lock_guard lock(BridgeMutex());
    std::shared_ptr<AndroidBridge>& slot = Slot();
    if (!slot) slot = std::make_shared<DesktopAndroidBridge>();
    return *slot;
}

void AndroidBridge::SetCurrent(std::shared_ptr<AndroidBridge> bridge) {
    std::lock_guard lock(BridgeMutex());
    Slot() = std::move(bridge);
}

}  // namespace arcon::android
