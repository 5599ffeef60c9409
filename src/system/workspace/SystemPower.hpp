#pragma once

// The power source of the machine, told in the two lines the status report's
// parser reads: "Now drawing from 'AC Power'" or "Now drawing from 'Battery
// Power'", then, when a system battery exists, "-InternalBattery-0\t<n>%; <state>".
// Linux has no power tool: the lines are rendered from /sys/class/power_supply, so
// that one parser reads every source.

#include <string>

namespace sorvel {

class SystemPowerReading {
public:
    virtual ~SystemPowerReading() = default;
    // Throws Error with a Russian text when the source cannot be read.
    virtual std::string report() = 0;
};

class PowerSupplyFolder final : public SystemPowerReading {
public:
    explicit PowerSupplyFolder(std::string folder = "/sys/class/power_supply")
        : m_folder(std::move(folder)) {}

    // A missing folder is a machine without supplies: on mains, no battery.
    std::string report() override;

private:
    std::string m_folder;
};

} // namespace sorvel
