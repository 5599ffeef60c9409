#pragma once

// The exclusion test the access preparation hands to the inventory walk: whether a
// node is an excluded path of the cleanup, or lies below one. Identity decides, not
// spelling: the node's chain of identities from "/" must pass through the object
// the rule names, so another spelling of an excluded folder is excluded too.

#include <functional>
#include <vector>

#include <core/stores/ExclusionRule.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

// A failed chain read (of the node, or of a rule) is thrown to the caller: the walk
// records it as the node's problem instead of guessing.
using CleanupExclusionTest = std::function<bool(const URL&)>;

// Enabled rules of scope `all` or `clean` count, in their order. The rules are
// copied; the test reads the file system afresh on every call.
CleanupExclusionTest cleanupExclusionTest(std::vector<ExclusionRule> rules,
                                          const FileSystemRoot& root = FileSystemRoot::system());

} // namespace sorvel
