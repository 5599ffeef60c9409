#pragma once

// A fresh folder for one test where the programs it writes may run. The temporary
// root may lie on a file system mounted noexec (the usual hardening of /tmp), where
// no file below it runs and access(X_OK) refuses every one; so, as TemporaryRoot.hpp
// finds a root that other users reach, the folder is made in the first of these roots
// whose file system runs programs: the temporary root, the build tree's test folder,
// /var/tmp, /dev/shm, /tmp and the home. A root is proven once per test program, by
// its mount's flags (ST_NOEXEC) and by running a copy of /bin/true in a folder of its
// own there. A program that another user runs (nobody, the test user) needs the way to
// the root open to others as well: the temporary root where TemporaryRoot.hpp found it
// so, any other root as a shared temporary folder is (sharedRootRefusal).
//
// Where no root serves, the folder is made in the temporary root all the same, so that
// what a test writes before it skips stays in a folder of its own, and refusal() says
// which roots were refused and why: the test skips with it (SORVEL_SKIP_IF_REFUSED).

#include <string>

#include <support/TemporaryFolder.hpp>

namespace sorvel::test {

class ProgramFolder : public TemporaryFolder {
public:
    // Who runs the test's programs: the test's own process (root or the ordinary user
    // who runs the tests), or another user as well.
    enum class Reach { owner, others };

    explicit ProgramFolder(Reach reach = Reach::owner);

    // Why the folder lies where its programs cannot run (empty when they can).
    const std::string& refusal() const noexcept { return m_refusal; }

private:
    std::string m_refusal;
};

struct ProgramRoot {
    // The folder the tests' program folders are made in: the temporary root when none
    // serves.
    std::string path;
    // Empty when programs run below `path`; else which roots were refused and why.
    std::string refusal;
};

// Chosen once per test program and reach.
const ProgramRoot& programRoot(ProgramFolder::Reach reach = ProgramFolder::Reach::owner);

// Why a program in `folder` cannot run (empty when it can), proven as a root is: for a
// place a test cannot choose, such as the one the authorised command copies the
// removal helper into.
std::string programsRefusedIn(const std::string& folder);

} // namespace sorvel::test
