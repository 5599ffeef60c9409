#pragma once

// A desktop opener that records what it was asked and answers as told.

#include <mutex>
#include <string>
#include <vector>

#include <core/model/URL.hpp>
#include <system/applications/DesktopOpening.hpp>

namespace sorvel::test {

// Records what the controller asked of the desktop and answers as told.
class RecordingOpener final : public DesktopOpening {
public:
    bool revealFiles(const std::vector<URL>& urls, std::stop_token) override {
        const std::lock_guard lock(mutex);
        revealed.push_back(paths(urls));
        return revealAnswer;
    }
    bool openFolder(const URL& folder, std::stop_token) override {
        const std::lock_guard lock(mutex);
        opened.push_back(folder.path());
        return openAnswer;
    }
    bool openLoginItemsSettings() override { return false; }

    static std::vector<std::string> paths(const std::vector<URL>& urls) {
        std::vector<std::string> result;
        for (const URL& url : urls) {
            result.push_back(url.path());
        }
        return result;
    }

    std::mutex mutex;
    bool revealAnswer = true;
    bool openAnswer = true;
    std::vector<std::vector<std::string>> revealed;
    std::vector<std::string> opened;
};

} // namespace sorvel::test
