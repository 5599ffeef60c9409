#pragma once

// The users a test program becomes, its own on the whole machine. A body run as
// another user is judged by that user's processes (an unreadable process of the user
// may own what it deletes, a process of the user may hold a folder), so a user whose
// processes anyone else runs makes a test judge someone else's: the machine's nobody
// serves other programs, and a second suite of ours (a CI runner's other job, a
// second build tree) becomes the same fixed ids at the same time.
//
// Each id is claimed as the test program starts, for its whole life: it has no account
// on the machine, no process of it runs when it is claimed, and the program holds an
// abstract socket named by it, which the kernel lets go with the program, so that
// no two test programs running at once, of one suite or of two, hold the same id.

namespace sorvel::test {

// What a test program needs a user of its own for; each is another id.
enum class OwnUser {
    unprivileged, // what the tests' nobody stands for: a user without rights
    testUser,     // the test user of TestUser.hpp, with an account in a namespace
    other,        // a third user, for a body that must be no other test's
};

// The id of that user (its group has the same number). Throws where no id of the
// range could be claimed.
unsigned ownUserID(OwnUser user);

} // namespace sorvel::test
