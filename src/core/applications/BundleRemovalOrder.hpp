#pragma once

// The order in which a bundle's entries are deleted: its information file last. What
// a removal stopped part-way (a crash, a kill) leaves of a bundle so keeps the file
// the scanner lists it by and the root helper proves its owner by, so that the next
// uninstall finds it and finishes it. "Contents", and in it "Info.plist", go after
// everything beside them, as do "Wrapper", its inner bundle and that bundle's
// "Info.plist".

#include <string>
#include <vector>

namespace sorvel {

// Whether the entry `name` of the bundle's folder `relative` ("" for the bundle) is on
// the way to an information file: Contents/Info.plist, or the inner bundle's
// Info.plist in Wrapper.
bool leadsToBundleInformation(const std::string& relative, const std::string& name);

// The names of the bundle's folder `relative`, those on the way to an information file
// moved after the others; each part keeps its order.
void orderInformationLast(std::vector<std::string>& names, const std::string& relative);

} // namespace sorvel
