#pragma once

// What the inventory and the view model ask of the startup control: the control
// snapshots of a list of items, and switching one item. Neither call fails: every
// failure leaves an item settings-only or selects one of the fixed results.

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include <system/startup/StartupControlModels.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel {

class StartupControlServicing {
public:
    virtual ~StartupControlServicing() = default;

    // Every item's id mapped to its snapshot.
    virtual std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>& items,
                                                                  std::stop_token stop) = 0;

    // Switches the item on (`enabled` true) or off.
    virtual StartupControlResult setEnabled(bool enabled, const SystemItem& item, std::stop_token stop) = 0;

    // Whether this system can switch anything at all. Where it cannot, every switch
    // is rejected anyway; asking first lets the screens say so instead of offering a
    // button that can only fail. Cheap, asked on the GUI thread.
    virtual bool canSwitch() const { return true; }
};

} // namespace sorvel
