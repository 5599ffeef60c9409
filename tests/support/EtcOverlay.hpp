#pragma once

// In a forked child: its own mount namespace, whose /etc is the machine's seen
// through an overlay whose upper layer holds files of the test's making (the user
// database's, the name service switch), so that what the C library reads there is the
// test's, however the machine replaces its own files meanwhile. Root only.

#include <map>
#include <string>

namespace sorvel::test {

// Enters the namespace and mounts the overlay; `scratch`, a folder of the test, holds
// its layers while they are made and is left as it was. Empty, or why it could not.
// Call it only in a child (runInChild's `prepare`).
std::string enterEtcOverlay(const std::string& scratch, const std::map<std::string, std::string>& files);

} // namespace sorvel::test
