/*
 * Answers the one static call and the one object method that the desktop offers, and returns an
 * error for other names. The folder is settled once, in the constructor; CallStatic() wraps it in
 * a DesktopFile, whose CallString() turns it into an absolute path.
 */
#include "platform/android/desktop_android_bridge.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace arcon::android {

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    // No HOME in the environment (a service, say): the password database knows the folder.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry also returns 0, so found has to be tested as well. pw_dir points into
    // buffer; the return copies it into a string before buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

// java.io.File as far as the system uses it.
class DesktopFile final : public JavaObject {
public:
    explicit DesktopFile(std::string path) : path_(std::move(path)) {}

    Result<std::string> CallString(std::string_view method) const override {
        if (method != DesktopAndroidBridge::kAbsolutePathMethod)
            return Fail(ErrorCode::Unsupported, "java.io.File." + std::string(method) + " is not offered");
        std::error_code ec;
        // A relative path is resolved against the working directory at the time of the call. The
        // normal form is worked out from the text alone: "/home/x/../y" becomes "/home/y".
        std::filesystem::path absolute = std::filesystem::absolute(path_, ec);
        if (ec) return Fail(ErrorCode::Io, "cannot make an absolute path: " + ec.message());
        return absolute.lexically_normal().string();
    }

private:
    std::string path_;
};

}  // namespace

DesktopAndroidBridge::DesktopAndroidBridge(std::string externalStorage)
    : externalStorage_(std::move(externalStorage)) {
    if (externalStorage_.empty()) {
        const char* fromEnv = std::getenv("ARCON_EXTERNAL_STORAGE");
        // A variable that is set but empty counts as unset.
        externalStorage_ = fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : HomeFolder();
    }
}

Result<std::unique_ptr<JavaObject>> DesktopAndroidBridge::CallStatic(std::string_view javaClass,
                                                                     std::string_view method) {
    if (javaClass != kEnvironmentClass || method != kExternalStorageMethod)
        return Fail(ErrorCode::Unsupported,
                    std::string(javaClass) + "." + std::string(method) + " is not offered on the desktop");
    if (externalStorage_.empty()) return Fail(ErrorCode::NotFound, "no external storage directory is known");
    return std::unique_ptr<JavaObject>(std::make_unique<DesktopFile>(externalStorage_));
}

}  // namespace arcon::android
