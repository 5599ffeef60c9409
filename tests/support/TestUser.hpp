#pragma once

// A user that exists only inside a private mount namespace: a forked child that has
// its own mount namespace sees /etc through an overlay whose passwd is the machine's
// with one more line, so that the user database answers for the test user there and
// nowhere else, however the machine replaces its own /etc/passwd meanwhile, and its
// home folder is a folder of the test. Root only; where the sandbox refuses the
// namespace or the mounts, testUserRefusal says why.

#include <functional>
#include <string>

namespace sorvel::test {

struct TestUser {
    // This test program's own (OwnUsers.hpp): a test judges the processes its bodies
    // run as the test user, which no other suite's may be.
    static unsigned id();
    static constexpr const char* name = "sorveltest";
    // The user's home folder, inside the test's temporary folder.
    std::string home;
    // A folder of the test that the child mounts the layers of its /etc on while it
    // makes them; it leaves the folder as it was.
    std::string scratch;
};

// Why a child cannot get the test user, or the test user cannot reach the test's
// folders (empty when it can).
std::string testUserRefusal(const TestUser& user);

// Runs `body` in a forked child in which the test user exists; the verdict is the
// body's text (empty on success, and saying so when the user database no longer knew
// the test user at its end) or why the namespace could not be made. Where the test
// user could not reach the test's folders, the body does not run, as with runAsUser.
std::string runWithTestUser(const TestUser& user, const std::function<std::string()>& body);

} // namespace sorvel::test
