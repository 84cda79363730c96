#include "dara_FuzzHarness.h"

#include <cstdlib>

// One libFuzzer program per target; DARA_FUZZ_TARGET names the target's entry point.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    dara::fuzz::sharedProcessor();
    std::atexit (dara::fuzz::removeScratchFolder); // a run that ends without a finding
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    DARA_FUZZ_TARGET (data, size);
    return 0;
}
