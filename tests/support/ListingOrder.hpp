#pragma once

// The order a file system lists a folder in is its own: tmpfs lists the newest entry
// first, an ext4 folder without an index the oldest first, an indexed one by a hash
// of the names that its creation seeds. A test whose outcome a check must give, and
// not the listing order, lays its tree out so that the listing alone would give
// another outcome, whatever the file system.

#include <string>
#include <vector>

namespace sorvel::test {

// The entries of the folder (without "." and "..") in the order it lists them.
std::vector<std::string> listingOrder(const std::string& folder);

enum class ListingEnd { first, last };

// Makes the folder list `entry` away from `end`: empty files "filler-0", "filler-1", …
// are added beside it, and the entry renamed away and back after each (which makes
// it the newest), until the listing puts another entry there; nothing is added where
// it already does. Returns the fillers' names; throws when 64 fillers did not do.
std::vector<std::string> keepFromListingEnd(const std::string& folder, const std::string& entry,
                                            ListingEnd end);

} // namespace sorvel::test
