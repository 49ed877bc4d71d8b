#include <cstdio>
#include <cstdlib>

#include "checks/fuzz_checks.h"

namespace arcon::fuzz {

int RunFuzzCheck(std::string (*check)(Input), const uint8_t* data, size_t size) {
    const std::string finding = check(Input(data, size));
    if (!finding.empty()) {
        std::fprintf(stderr, "fuzz check failed: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace arcon::fuzz
