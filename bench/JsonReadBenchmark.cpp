// The cost of reading stored JSON: a removal history file of about 10 MiB (runs of
// many removed items, as the history store writes it) and a hostile file of the same
// size that is one object of many short keys, each read by the stores' reader
// (json::parse, keys in file order) beside a plain parse of the same bytes into the
// library's sorted document (nlohmann::json::parse), in the same run. The time is
// the median thread CPU time of the repetitions; the history is also decoded into
// its records.
//
//   JsonReadBenchmark [MiB] [repetitions]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <core/model/Json.hpp>
#include <core/model/Models.hpp>
#include <core/stores/HistoryStore.hpp>

namespace {

using namespace sorvel;

std::string historyText(std::size_t bytes) {
    Json document = Json::array();
    std::string text;
    std::size_t run = 0;
    while (text.size() < bytes) {
        RemovalResult result{UUID::random(), std::chrono::system_clock::now(), {}};
        for (int item = 0; item < 200; ++item) {
            const std::string path = "/home/user/.cache/tool-" + std::to_string(run) + "/entry " +
                                     std::to_string(item) + "/file.bin";
            RemovalItemResult removed{URL::fileURL(path), std::nullopt,
                                      item % 7 == 0 ? RemovalStatus::skipped("Файл открыт другой программой")
                                                    : RemovalStatus::trashed(),
                                      static_cast<std::uint64_t>(4096 * (item + 1)), std::nullopt};
            if (item % 3 == 0) {
                removed.trashURL = URL::fileURL("/home/user/.local/share/Trash/files/file " +
                                                std::to_string(run) + "-" + std::to_string(item) + ".bin");
            }
            result.items.push_back(std::move(removed));
        }
        document.push_back(result);
        ++run;
        if (run % 16 == 0) {
            text = json::serialize(document);
        }
    }
    return json::serialize(document);
}

std::string manyKeysText(std::size_t bytes) {
    std::string text = "{";
    for (std::size_t index = 0; text.size() < bytes; ++index) {
        text += (index == 0 ? "\"" : ",\"") + std::to_string(index) + "\":" + std::to_string(index % 10);
    }
    return text + "}";
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The two readers take turns, so that both meet the same load of the machine; each
// time is the thread's CPU time.
void compare(const char* name, const std::string& text, int repetitions, bool decode) {
    std::size_t size = 0;
    std::vector<double> ours;
    std::vector<double> plain;
    std::vector<double> decoded;
    for (int run = 0; run < repetitions; ++run) {
        double start = threadSeconds();
        size = json::parse(text).size();
        ours.push_back(threadSeconds() - start);
        start = threadSeconds();
        size = nlohmann::json::parse(text.begin(), text.end()).size();
        plain.push_back(threadSeconds() - start);
        if (decode) {
            start = threadSeconds();
            size = readHistoryDocument(json::parse(text)).size();
            decoded.push_back(threadSeconds() - start);
        }
    }
    std::printf("%s: %.1f MiB, %zu top-level entries, CPU time, median of %d\n", name,
                static_cast<double>(text.size()) / 1048576.0, size, repetitions);
    std::printf("  json::parse (ordered):         %8.1f ms\n", median(ours) * 1e3);
    std::printf("  nlohmann::json::parse (plain): %8.1f ms\n", median(plain) * 1e3);
    std::printf("  ratio:                         %8.2f\n", median(ours) / median(plain));
    if (decode) {
        std::printf("  parse + decode the records:    %8.1f ms\n", median(decoded) * 1e3);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 10;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    compare("history", historyText(mebibytes * 1048576), repetitions, true);
    compare("one object of many keys", manyKeysText(mebibytes * 1048576), repetitions, false);
    return 0;
}
