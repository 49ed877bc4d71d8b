/*
 * Hands each libFuzzer input to the JSON content package check.
 */
#include "checks/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return arcon::fuzz::RunFuzzCheck(arcon::fuzz::CheckJsonPackage, data, size);
}
