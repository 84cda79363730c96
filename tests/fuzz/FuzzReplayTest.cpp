#include "dara_FuzzHarness.h"
#include "dara_FuzzCases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

// Every seed of the fuzz corpora and every input that once broke a fuzz target, fed to its
// target again in the ordinary build of each flavour. A broken invariant stops the program
// with the case's name on the line before.
namespace
{
    void replay (const dara::fuzz::Target& target)
    {
        int replayed = 0;
        for (std::size_t i = 0; i < dara::fuzz::numReplayCases; ++i)
        {
            const auto& fuzzCase = dara::fuzz::replayCases[i];
            if (std::strcmp (fuzzCase.target, target.name) != 0)
                continue;

            std::fprintf (stderr, "replaying %s/%s\n", fuzzCase.target, fuzzCase.name);
            target.run (fuzzCase.data, fuzzCase.size);
            ++replayed;
        }
        EXPECT_GT (replayed, 0) << "no cases for " << target.name;
    }

    struct FuzzReplay : testing::TestWithParam<dara::fuzz::Target>
    {
        static void TearDownTestSuite() { dara::fuzz::removeScratchFolder(); }
    };
} // namespace

TEST_P (FuzzReplay, EveryKeptInputKeepsTheInvariants)
{
    replay (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzReplay, testing::ValuesIn (dara::fuzz::targets),
                          [] (const auto& info) { return std::string (info.param.name); });
