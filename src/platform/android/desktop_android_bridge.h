#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/android/android_bridge.h"

namespace arcon::android {

// The desktop stand-in for the Android platform. Its external storage directory is the given folder, else
// the ARCON_EXTERNAL_STORAGE setting, else the user's home folder.
class DesktopAndroidBridge final : public AndroidBridge {
public:
    static constexpr std::string_view kEnvironmentClass = "android.os.Environment";
    static constexpr std::string_view kExternalStorageMethod = "getExternalStorageDirectory";
    static constexpr std::string_view kAbsolutePathMethod = "getAbsolutePath";

    // An empty folder means: the environment variable, else the home folder.
    explicit DesktopAndroidBridge(std::string externalStorage = {});

    Result<std::unique_ptr<JavaObject>> CallStatic(std::string_view javaClass,
                                                   std::string_view method) override;

    // The folder that stands for the external storage directory; empty when none is known.
    const std::string& externalStorage() const { return externalStorage_; }

private:
    std::string externalStorage_;
};

}  // namespace arcon::android
