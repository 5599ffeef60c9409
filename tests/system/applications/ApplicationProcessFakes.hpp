#pragma once

// Installed applications and scripted processes for the application services: each fake is a shared state the
// test keeps, and the source hands out fresh process objects over the states it
// currently lists, as the system's source hands out fresh objects on every call.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <core/model/Models.hpp>
#include <system/applications/ApplicationProcess.hpp>
#include <system/applications/RunningApplicationRecord.hpp>

namespace sorvel {

// Readable failure messages.
inline void PrintTo(const QuitResult& result, std::ostream* out) {
    constexpr const char* kinds[] = {"refused", "timedOut", "completed"};
    *out << kinds[static_cast<int>(result.kind)] << "(";
    for (std::size_t index = 0; index < result.names.size(); ++index) {
        *out << (index == 0 ? "" : ", ") << '"' << result.names[index] << '"';
    }
    *out << ")";
}

} // namespace sorvel

namespace sorvel::test {

// An installed application as the scanner would record it.
inline ApplicationRecord applicationRecord(const std::string& name, const std::string& identifier,
                                           const std::string& path, bool isProtected = false) {
    return ApplicationRecord{path, URL::fileURL(path, true), identifier, name, {}, {}, {}, {}, isProtected};
}

struct FakeProcessState {
    std::optional<std::string> bundleIdentifier = std::nullopt;
    std::optional<URL> bundleURL = std::nullopt;
    std::optional<std::string> localizedName = std::nullopt;
    pid_t pid = 0;
    bool terminated = false;
    // What terminate() answers, and whether the process then ends.
    bool accepts = true;
    bool endsWhenAsked = true;
    int terminateCalls = 0;
};

class FakeProcess final : public ApplicationProcess {
public:
    explicit FakeProcess(std::shared_ptr<FakeProcessState> state) : m_state(std::move(state)) {}
    std::optional<std::string> bundleIdentifier() const override { return m_state->bundleIdentifier; }
    std::optional<URL> bundleURL() const override { return m_state->bundleURL; }
    std::optional<std::string> localizedName() const override { return m_state->localizedName; }
    pid_t processIdentifier() const override { return m_state->pid; }
    bool isTerminated() override { return m_state->terminated; }
    bool terminate() override {
        ++m_state->terminateCalls;
        if (m_state->accepts && m_state->endsWhenAsked) {
            m_state->terminated = true;
        }
        return m_state->accepts;
    }

private:
    std::shared_ptr<FakeProcessState> m_state;
};

class FakeProcessSource {
public:
    std::vector<std::shared_ptr<FakeProcessState>> listed;
    // Called before each listing with the number of listings before it.
    std::function<void(int)> beforeListing;
    // Listings from this one on fail; none: never.
    std::optional<int> failFrom;
    int listings = 0;

    std::shared_ptr<FakeProcessState> add(FakeProcessState state) {
        listed.push_back(std::make_shared<FakeProcessState>(std::move(state)));
        return listed.back();
    }

    ApplicationProcessList processes() {
        if (beforeListing) {
            beforeListing(listings);
        }
        if (failFrom && listings >= *failFrom) {
            ++listings;
            throw std::runtime_error("the process list cannot be read");
        }
        ++listings;
        ApplicationProcessList list;
        for (const auto& state : listed) {
            list.push_back(std::make_unique<FakeProcess>(state));
        }
        return list;
    }

    ApplicationProcessSource source() {
        return [this] {
            return processes();
        };
    }
};

} // namespace sorvel::test
