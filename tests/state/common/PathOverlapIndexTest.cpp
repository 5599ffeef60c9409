#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/state/common/PathOverlapIndex.hpp>
#include <core/policy/ExclusionPathComparison.hpp>

namespace sorvel {
namespace {

// The index must answer what asking the preview comparison of every pair answers.
TEST(PathOverlapIndex, AnswersAsThePairwiseComparison) {
    const std::vector<std::vector<std::string>> sets{
        {},
        {"/home/u/Library/Caches"},
        {"/home/u/Library/Caches/org.example.tool", "/Applications/Tool.app"},
        {"/private/tmp/scratch"},
        {"/home/u/Library/CACHES/Ёлка"},
        {"/"},
    };
    const std::vector<std::string> probes{
        "/",
        "/home",
        "/home/u/Library",
        "/home/u/Library/Caches",
        "/home/u/Library/Caches/",
        "/home/u/Library/caches/org.example.tool/data",
        "/home/u/Library/Caches2",
        "/home/u/Library/Cach",
        "/Applications/Tool.app/Contents/Info.plist",
        "/Applications/Tools.app",
        "/tmp/scratch/file",
        "/tmp",
        "/private/tmp/other",
        "/home/u/Library/caches/ёлка/x",
        "/home/u/Library/caches/\xD0\x95\xCC\x88\xD0\xBB\xD0\xBA\xD0\xB0", // Ёлка decomposed
        "/home/u/./Library/../Library/Caches/x",
    };
    for (const auto& set : sets) {
        std::vector<URL> urls;
        for (const std::string& path : set) {
            urls.push_back(URL::fileURL(path));
        }
        const PathOverlapIndex index(urls);
        EXPECT_EQ(index.empty(), set.empty());
        for (const std::string& probe : probes) {
            const URL url = URL::fileURL(probe);
            bool pairwise = false;
            for (const URL& member : urls) {
                pairwise = pairwise || ExclusionPathComparison::previewOverlaps(member, url);
            }
            EXPECT_EQ(index.overlaps(url), pairwise)
                << probe << " against " << (set.empty() ? "none" : set.front());
        }
    }
}

} // namespace
} // namespace sorvel
