#pragma once

// Strict readers of the two reports of the launch tool that the startup control
// trusts: the override list of the user's domain ("print-disabled gui/<uid>") and
// the description of one loaded service ("print gui/<uid>/<label>"). Any line that
// does not fit the expected shape makes the whole report unusable (no value), and
// the item then stays settings-only. Pure functions of their byte arguments: any
// bytes are accepted, text that is not UTF-8 is no report.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::StartupLaunchctlParser {

// Label to true when disabled, false when enabled; none for a malformed report.
std::optional<std::map<std::string, bool>> disabled(std::string_view report);

// The value of the service's top-level "path = " line, none when the report is
// malformed or has no such line. A value found always begins with "/".
std::optional<std::string> path(std::string_view report, std::string_view target);

// The net change of brace depth on one line, none when the line ends inside a
// quoted text or after a dangling escape.
std::optional<int> braceDelta(std::u32string_view line);

} // namespace sorvel::StartupLaunchctlParser
