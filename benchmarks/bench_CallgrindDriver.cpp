// Runs every workload for a fixed number of frames and, under callgrind, dumps the
// instruction count of each run on its own (tools/bench-callgrind reads the dumps).
// Outside valgrind the client requests do nothing.

#include "bench_Workload.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    using namespace dara::bench;

    const int frames = argc > 1 ? std::atoi (argv[1]) : 24576;
    for (auto regime : { Regime::active, Regime::idle, Regime::silence })
        for (int chunk : { 64, 512 })
            for (int channels : { 2, 1 })
                for (auto implementation : { Implementation::reference, Implementation::processor })
                {
                    const Workload workload { implementation, regime, channels, chunk };
                    Session session (workload);
                    for (int warmUp = 0; warmUp < 8; ++warmUp)
                        session.processNextChunk();

                    CALLGRIND_ZERO_STATS;
                    for (int done = 0; done < frames; done += chunk)
                        session.processNextChunk();
                    // The dump's name carries the workload and the frame count.
                    const auto label = nameOf (workload) + " frames=" + std::to_string (frames);
                    CALLGRIND_DUMP_STATS_AT (label.c_str());
                }
    std::printf ("ran every workload for %d frames\n", frames);
    return 0;
}
