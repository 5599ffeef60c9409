#pragma once

// What the workspace tools read of a command's output: the text without white space
// and line breaks at either end; inner line breaks stay.

#include <string>
#include <string_view>

namespace sorvel {

std::string trimmedOutput(std::string_view output);

} // namespace sorvel
