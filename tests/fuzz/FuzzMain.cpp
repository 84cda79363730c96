#include "dara_FuzzHarness.h"

// One libFuzzer program per target; DARA_FUZZ_TARGET names the target's entry point.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    dara::fuzz::sharedProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    DARA_FUZZ_TARGET (data, size);
    return 0;
}
