#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "recognition/recognizer.h"

// Defined by open_cv_recognizer.cpp where an executable links it in; null otherwise, and then the module
// is loaded.
extern "C" const arcon::recognition::Recognizer* ArconRecognizer() __attribute__((weak));

namespace arcon::recognition {
namespace {

constexpr const char* kModule = "arcon-recognition.so";
constexpr const char* kEntry = "ArconRecognizer";
using Entry = const Recognizer* (*)();

Result<const Recognizer*> Load() {
    if (ArconRecognizer != nullptr) return ArconRecognizer();
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Fail(ErrorCode::NotFound, "the recognition module " + std::string(kModule) +
                                             " was not looked for: /proc/self/exe is unreadable");
    const std::filesystem::path dir = self.parent_path();
    std::string reasons;
    for (const std::filesystem::path& candidate :
         {dir / kModule, (dir / ".." / "libexec" / "arcon" / kModule).lexically_normal()}) {
        if (!std::filesystem::is_regular_file(candidate, error)) {
            reasons += (reasons.empty() ? "" : "; ") + candidate.string() + ": missing";
            continue;
        }
        // Kept for the life of the process: the recognizer and every feature it made live in it.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            reasons +=
                (reasons.empty() ? "" : "; ") + std::string(why ? why : candidate.string() + ": not loaded");
            continue;
        }
        auto entry = reinterpret_cast<Entry>(::dlsym(module, kEntry));
        const Recognizer* recognizer = entry ? entry() : nullptr;
        if (recognizer != nullptr) return recognizer;
        reasons += (reasons.empty() ? "" : "; ") + candidate.string() + ": no recognizer in it";
        ::dlclose(module);
    }
    return Fail(ErrorCode::NotFound, "the recognition module did not load (" + reasons +
                                         "); reinstall arcon or build the arcon_recognition_module target");
}

}  // namespace

Result<const Recognizer*> LoadRecognizer() {
    // Tried once: a missing module stays missing for the life of the process.
    static const Result<const Recognizer*> kLoaded = Load();
    return kLoaded;
}

}  // namespace arcon::recognition
