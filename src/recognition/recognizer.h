#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

// Recognition as the local query service uses it, with no OpenCV type in sight: the service's process
// loads the OpenCV code only when a target picture is processed or a query arrives, from the module
// arcon-recognition.so, unless the executable has it linked in (the tests do).
namespace arcon::recognition {

// A target is described once, with features spread over the whole picture and over a wide range of
// scales so that it is found small or large in a photo; a query is described quickly, as it comes.
enum class FeatureRole { Target, Query };

// An 8-bit grey picture, rows top first, `width` bytes a row.
struct GreyPixels {
    std::span<const uint8_t> pixels;
    int width = 0;
    int height = 0;
};

// The features of one picture, kept in the form of the recognizer that found them.
class Features {
public:
    virtual ~Features() = default;
    // A picture with no detail has none.
    virtual bool empty() const = 0;
};

// The targets a query is matched against, by id. Add and Remove are serialised by the owner; Query may
// run concurrently with other Query calls.
class TargetSet {
public:
    virtual ~TargetSet() = default;
    // Adds a target, or replaces the features of one with the same id.
    virtual void Add(const std::string& id, std::shared_ptr<const Features> features) = 0;
    virtual void Remove(const std::string& id) = 0;
    // The ids of the targets the query shows, best first, at most maxResults, among those `accept` takes.
    using Filter = std::function<bool(const std::string& id)>;
    virtual std::vector<std::string> Query(const Features& query, size_t maxResults,
                                           const Filter& accept) const = 0;
};

class Recognizer {
public:
    virtual ~Recognizer() = default;
    // Changes whenever the extraction changes, so that stored features of an older kind are recomputed.
    virtual uint32_t FeaturesVersion() const = 0;
    virtual std::shared_ptr<const Features> Extract(const GreyPixels& picture, FeatureRole role) const = 0;
    // A stable byte form for storage, and back; Parse refuses bytes of another version or damaged ones.
    virtual std::vector<uint8_t> Serialize(const Features& features) const = 0;
    virtual Result<std::shared_ptr<const Features>> Parse(std::span<const uint8_t> bytes) const = 0;
    virtual std::unique_ptr<TargetSet> NewTargetSet() const = 0;
};

// The recognizer of this process: the one linked into the executable, else the one of the module
// arcon-recognition.so beside the executable or in ../libexec/arcon, loaded on the first call and kept.
// The error names the places looked in and why the module did not load.
Result<const Recognizer*> LoadRecognizer();

}  // namespace arcon::recognition
