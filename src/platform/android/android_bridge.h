#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace arcon::android {

// An object handed back by the Java side. Only the calls the system makes are offered.
class JavaObject {
public:
    virtual ~JavaObject() = default;
    // Calls a method without arguments that returns a text.
    virtual Result<std::string> CallString(std::string_view method) const = 0;
};

// The bridge to the Android platform: a static call on a Java class, then calls on its result. On the
// desktop a stand-in answers the few calls the system makes.
class AndroidBridge {
public:
    virtual ~AndroidBridge() = default;

    // Calls a static method without arguments that returns an object, e.g.
    // CallStatic("android.os.Environment", "getExternalStorageDirectory").
    virtual Result<std::unique_ptr<JavaObject>> CallStatic(std::string_view javaClass,
                                                           std::string_view method) = 0;

    // The bridge in use: the desktop one unless another was set.
    static AndroidBridge& Current();
    // Replaces the bridge in use; none restores the desktop one.
    static void SetCurrent(std::shared_ptr<AndroidBridge> bridge);
};

}  // namespace arcon::android
