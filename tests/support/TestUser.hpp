#pragma once

// A user that exists only inside a private mount namespace: a copy of /etc/passwd
// with one more line is bound over /etc/passwd in a forked child that has its own
// mount namespace, so that the user database answers for the test user there and
// nowhere else, and its home folder is a folder of the test. Root only; where the
// sandbox refuses the namespace or the bind mount, testUserRefusal says why.

#include <functional>
#include <string>

namespace sorvel::test {

struct TestUser {
    static constexpr unsigned id = 4242;
    static constexpr const char* name = "sorveltest";
    // The user's home folder, inside the test's temporary folder.
    std::string home;
    // A folder of the test for the copy of the user database.
    std::string scratch;
};

// Why a child cannot get the test user, or the test user cannot reach the test's
// folders (empty when it can).
std::string testUserRefusal(const TestUser& user);

// Runs `body` in a forked child in which the test user exists; the verdict is the
// body's text (empty on success) or why the namespace could not be made. Where the test
// user could not reach the test's folders, the body does not run, as with runAsUser.
std::string runWithTestUser(const TestUser& user, const std::function<std::string()>& body);

} // namespace sorvel::test
