#pragma once

// The information list of the main bundle, read as the update controller needs it:
// opened without following a link and without blocking, a regular file, read with
// the bundle checks' size bound. No bundle, no list or a list that cannot be read
// all give no value, and the controller stays unconfigured.

#include <optional>

#include <core/model/PropertyList.hpp>
#include <platform/MainBundle.hpp>

namespace sorvel {

std::optional<PropertyListDictionary> bundleInformation(const platform::MainBundle& bundle);

// The main bundle of the running program.
std::optional<PropertyListDictionary> mainBundleInformation();

} // namespace sorvel
