#pragma once

// The reading of one `git check-ignore --verbose` answer: whether it shows the
// project's own root .gitignore ignoring exactly the artifact, at a real line, by a
// positive pattern. Any other source (the repository's exclude file, a global
// excludes file, a nested .gitignore), a negated pattern, a second line or a
// warning in the output is no proof. Pure; safe from any thread.

#include <string_view>

namespace sorvel::CleanupGitIgnoreMatch {

bool rootIgnoreMatches(std::string_view output, std::string_view artifact);

} // namespace sorvel::CleanupGitIgnoreMatch
