/*
 * Reads the supplies below one folder and renders them as the power text. report lists the folder,
 * reads small attribute files of each supply, and keeps whether an external source is online and
 * the first system battery. Only ENOENT counts as absence; other open errors are thrown.
 */
#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/SystemCall.hpp>
#include <system/workspace/SystemPower.hpp>

namespace sorvel {

namespace {

constexpr std::size_t attributeLimit = 4096;

// One attribute of a supply without its final line break; nil when absent.
std::optional<std::string> attribute(const std::string& supply, const char* name) {
    const std::string path = supply + "/" + name;
    const int fd = platform::retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) {
        // Supplies differ in which attributes they have, so a missing file is normal and the
        // caller picks a default.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw platform::SystemCallError("open", errno, path);
    }
    const UniqueFd owner(fd);
    std::string text = platform::readUpTo(owner.get(), attributeLimit);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

struct Battery {
    std::string capacity;
    std::string status;
};

// A status without a mapping, including an empty one, passes through unchanged.
std::string stateWord(const std::string& status) {
    if (status == "Charging") {
        return "charging";
    }
    if (status == "Discharging") {
        return "discharging";
    }
    if (status == "Full") {
        return "charged";
    }
    if (status == "Not charging") {
        return "AC attached";
    }
    return status;
}

} // namespace

std::string PowerSupplyFolder::report() {
    std::vector<std::string> names;
    {
        const int fd = platform::retryOnInterrupt(
            [&] { return ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        // errno is meaningful only after a failed open, hence the test of fd first.
        if (fd < 0 && errno != ENOENT) {
            throw platform::SystemCallError("open", errno, m_folder);
        }
        if (fd >= 0) {
            const UniqueFd folder(fd);
            platform::DirectoryStream stream = platform::DirectoryStream::over(folder.get());
            while (const auto name = stream.next()) {
                if (*name != "." && *name != "..") {
                    names.emplace_back(*name);
                }
            }
        }
    }
    // Directory order is not defined; sorting makes the first battery the same one on every call,
    // BAT0 before BAT1.
    std::sort(names.begin(), names.end());
    bool online = false;
    std::optional<Battery> battery;
    for (const std::string& name : names) {
        const std::string supply = m_folder + "/" + name;
        const std::string type = attribute(supply, "type").value_or("");
        if (type == "Mains" || type == "USB") {
            // One online source is enough, and once it is found the others are not read.
            online = online || attribute(supply, "online").value_or("0") == "1";
        } else if (type == "Battery" && attribute(supply, "scope").value_or("System") != "Device" &&
                   !battery) {
            // A battery with scope "Device" powers a peripheral such as a mouse and is passed
            // over; without a scope it counts as the system's.
            battery =
                Battery{attribute(supply, "capacity").value_or(""), attribute(supply, "status").value_or("")};
        }
    }
    // Battery power needs both no online source and a discharging battery; every other mix is
    // reported as AC.
    const bool onBattery = !online && battery && battery->status == "Discharging";
    std::string text = onBattery ? "Now drawing from 'Battery Power'" : "Now drawing from 'AC Power'";
    if (battery) {
        // Capacity "85" with status "Discharging" gives "85%; discharging".
        text += "\n-InternalBattery-0\t" + battery->capacity + "%; " + stateWord(battery->status);
    }
    return text + "\n";
}

} // namespace sorvel
