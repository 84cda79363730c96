// ns per frame of the de-esser's signal path against the plain reference loop, in the same
// run, and the ratios the speed targets are stated in. Run with repetitions on a shared
// machine: the ratios are taken from the medians.

#include "bench_Workload.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace
{
    using namespace dara::bench;

    const Regime regimes[] = { Regime::active, Regime::idle, Regime::silence };
    const int channelCounts[] = { 2, 1 };
    const int chunkSizes[] = { 64, 512 };

    void measure (benchmark::State& state, Workload workload)
    {
        Session session (workload);
        for (int warmUp = 0; warmUp < 200; ++warmUp)
            session.processNextChunk();
        for (auto _ : state)
            session.processNextChunk();
        state.counters["ns/frame"] = benchmark::Counter ((double) workload.chunkFrames * 1.0e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
    }

    /** Prints the usual table, keeps each benchmark's CPU ns per frame (the median when
        repeated) and ends with the ratio table. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
            {
                const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
                const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                if (single || median)
                    nsPerFrame[run.run_name.function_name] = run.GetAdjustedCPUTime() / framesOf (run.run_name.function_name);
            }
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();
            std::printf ("\nns per frame (CPU time, median), 48 kHz\n");
            std::printf ("%-20s %10s %10s %8s %14s\n", "workload", "reference", "processor", "speed-up", "mono/stereo");
            for (auto regime : regimes)
                for (int chunk : chunkSizes)
                    for (int channels : channelCounts)
                        printRow (regime, channels, chunk);
        }

    private:
        static double framesOf (const std::string& name)
        {
            return std::stod (name.substr (name.rfind ('/') + 1));
        }

        double lookUp (Implementation implementation, Regime regime, int channels, int chunk) const
        {
            const auto found = nsPerFrame.find (nameOf (Workload { implementation, regime, channels, chunk }));
            return found == nsPerFrame.end() ? 0.0 : found->second;
        }

        void printRow (Regime regime, int channels, int chunk) const
        {
            const double plain = lookUp (Implementation::reference, regime, channels, chunk);
            const double fast = lookUp (Implementation::processor, regime, channels, chunk);
            if (plain <= 0.0 || fast <= 0.0)
                return;
            const auto label = nameOf (regime) + (channels == 2 ? "/stereo/" : "/mono/") + std::to_string (chunk);
            std::printf ("%-20s %10.2f %10.2f %7.2fx", label.c_str(), plain, fast, plain / fast);
            if (channels == 1)
                std::printf (" %13.2fx", fast / lookUp (Implementation::processor, regime, 2, chunk));
            std::printf ("\n");
        }

        std::map<std::string, double> nsPerFrame;
    };
}

int main (int argc, char** argv)
{
    // Each reference is registered next to its processor so that both see the same
    // moment of a noisy machine.
    for (auto regime : regimes)
        for (int chunk : chunkSizes)
            for (int channels : channelCounts)
                for (auto implementation : { Implementation::reference, Implementation::processor })
                {
                    const Workload workload { implementation, regime, channels, chunk };
                    benchmark::RegisterBenchmark (nameOf (workload).c_str(), measure, workload);
                }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
