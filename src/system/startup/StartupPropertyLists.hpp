#pragma once

// What the startup control shares about property lists and names: a dictionary
// parsed from bytes already read under the bounded read, and a name's exact
// extension.

#include <string>
#include <string_view>

#include <core/model/PropertyList.hpp>

namespace sorvel {

// The top-level dictionary of an XML or binary property list. A list whose top level
// is no dictionary is FileReadError::corruptFile; one the reader cannot parse is
// PropertyListError.
PropertyListDictionary parseStartupPropertyList(std::string_view bytes);

// The text after the last "." of a name that does not begin with it, as written
// (case kept); empty when there is none.
std::string startupPathExtension(std::string_view name);

} // namespace sorvel
