#pragma once

// Flutter build outputs in the agent worktrees under "~/.codex/worktrees": the two
// folder names, and the proof that a folder is one of them, lying in a Flutter
// project with its own version-control root inside a worktree private to the user.
//
// The layout is fixed: worktree root / worktree folder / project folder / artifact.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class CleanupConfiguration;

namespace CleanupWorktreeArtifacts {

// {"build", ".dart_tool"}, exact case.
const std::set<std::string>& directoryNames();

// Whether the URL's last component is one of directoryNames, wherever it lies.
bool supports(const URL& url);

} // namespace CleanupWorktreeArtifacts

namespace CleanupWorktreeArtifactRecipes {

// The home folder + ".codex/worktrees".
URL worktreeRoot(const CleanupConfiguration& configuration);

// Passes when `url` is a genuine artifact folder whose chain from the home folder
// lies on the boundary file system (device and mount id). Refusals are
// CleanupDecisionError; errors of the metadata reads and the manifest test pass
// through.
void validate(const URL& url, const CleanupConfiguration& configuration, std::uint64_t device,
              std::uint64_t mountID, const FileSystemRoot& root = FileSystemRoot::system());

// The URL's own metadata (a final link is not followed); absent when it or a folder
// above it does not exist. EACCES/EPERM: CleanupAccessError; any other failure:
// "Путь недоступен или содержит ссылку".
std::optional<CleanupDescriptor::Metadata>
optionalMetadata(const URL& url, const FileSystemRoot& root = FileSystemRoot::system());

} // namespace CleanupWorktreeArtifactRecipes

} // namespace sorvel
