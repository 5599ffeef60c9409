// The cost of one status sample: the thread CPU time of reading every counter of
// the machine and sampling it against the previous reading, over 100 samples, beside
// the CPU time of `top -b -n 1` and `ps -e -o pid=,comm=,rss=,time=` (their own and
// their children's, from wait4) on the same machine.
//
//   StatusSampleBenchmark [samples]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <system/workspace/NativeSystemCounters.hpp>
#include <system/workspace/SystemStatusSampler.hpp>

#include "PeerProcess.hpp"

namespace {

using namespace sorvel;

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    SystemStatusSampler sampler;
    sampler.sample(); // the first reading fills the previous snapshot
    std::size_t processes = 0;
    const double start = threadSeconds();
    for (int index = 0; index < samples; ++index) {
        processes = sampler.sample().processes.size();
    }
    const double perSample = (threadSeconds() - start) / samples;

    std::vector<double> top;
    std::vector<double> ps;
    for (int run = 0; run < 5; ++run) {
        top.push_back(bench::runPeer({"/usr/bin/top", "-b", "-n", "1"}).cpuSeconds);
        ps.push_back(bench::runPeer({"/usr/bin/ps", "-e", "-o", "pid=,comm=,rss=,time="}).cpuSeconds);
    }
    std::sort(top.begin(), top.end());
    std::sort(ps.begin(), ps.end());
    const double topSeconds = top[top.size() / 2];
    const double psSeconds = ps[ps.size() / 2];

    std::printf("%zu processes, %d samples\n", processes, samples);
    std::printf("read + sample:  %8.3f ms CPU per sample, %.3f %% of one core at a 2 s interval\n",
                perSample * 1e3, perSample / 2 * 100);
    std::printf("top -b -n 1:    %8.3f ms CPU (median of 5)\n", topSeconds * 1e3);
    std::printf("ps -e -o ...:   %8.3f ms CPU (median of 5)\n", psSeconds * 1e3);
    std::printf("ratio sample / top: %.3f\n", perSample / topSeconds);
    std::printf("ratio sample / ps:  %.3f\n", perSample / psSeconds);
    return 0;
}
