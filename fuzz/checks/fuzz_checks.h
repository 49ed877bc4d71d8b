#pragma once

// The properties each fuzzer asserts on one input. The fuzzers (fuzz/fuzz_<name>.cpp) and the ordinary
// test that replays the kept inputs (tests/regression) call the same checks. Each returns what was wrong,
// or an empty text when the input was handled soundly.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace arcon::fuzz {

using Input = std::span<const uint8_t>;

std::string CheckJsonPackage(Input input);
std::string CheckJsonSummary(Input input);
std::string CheckTokenCut(Input input);
std::string CheckCsvTranspose(Input input);
std::string CheckPng(Input input);
std::string CheckJpeg(Input input);
std::string CheckServicesRequest(Input input);

// True when both texts are JSON with the same keys in the same order and the same values, numbers
// compared by value (so -0, 0 and 0.0 are one).
bool SameJson(std::string_view a, std::string_view b);

// Runs a check as a libFuzzer entry point: a finding is printed and aborts, so libFuzzer keeps the input.
int RunFuzzCheck(std::string (*check)(Input), const uint8_t* data, size_t size);

}  // namespace arcon::fuzz
