/*
 * Runs handleInventory over small lsof field listings and one captured listing, and checks what it
 * records, what it refuses and how the results answer questions about a target path. Table rows
 * hold the listings, mostly built by handleFields. The helper parsed wraps such a text in a
 * command result and turns a refusal into an empty optional, so a test either expects no value or
 * goes on to compare the inventory's members. Some of those members then feed handleState and
 * mayLieIn, which weigh a target against open paths and uncertain names. The tests share no
 * changing state and need no order among themselves.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/FileReadError.hpp>
#include <system/ActivityFakes.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/HandleListingCaptures.hpp>

namespace sorvel::cleanup_handle_parsing_test {
namespace {

using CleanupProbeParsing::HandleInventory;
using CleanupProbeParsing::handleInventory;
using CleanupProbeParsing::handleState;
using Paths = std::vector<std::string>;

using test::handleFields;

// Hands the text to the parser as if the lister had printed it and ended with the given status. A
// FileReadError becomes an empty optional, so a refused listing stays distinct from an accepted
// one that recorded nothing. The kind is checked with EXPECT_EQ because the ASSERT macros return
// without a value and do not compile in a function that returns one. An exception of another type
// passes through and fails the running test.
std::optional<HandleInventory> parsed(const std::string& output, std::int32_t status = 0) {
    try {
        return handleInventory(WorkspaceCommandResult{status, output});
    } catch (const platform::FileReadError& error) {
        EXPECT_EQ(error.kind(), platform::FileReadError::Kind::corruptFile);
        return std::nullopt;
    }
}

// One listing that has to be refused, with the text printed when it is accepted. The status stands
// last with a default of 0, so a row gives it just when the exit status is itself the reason.
struct Refusal {
    const char* rule;
    std::string output;
    std::int32_t status = 0;
};

// Pins the limits of the form. A pid runs from 1 to 2147483647, so p0, p-4 and p2147483648 are
// refused. A cut descriptor number is a star and exactly three digits: f*12 and f*1234 are
// refused, while f*345 is accepted in the next test. The same revoked descriptor, an err entry or
// a NOFD entry may not come twice under one p field, though two ordinary entries may share a
// number.
TEST(HandleParsing, RefusesEveryDepartureFromTheFieldForm) {
    // The bar separates the fields of one set; in the output each field ends with a NUL and each
    // set with a newline. So {"p1", "f3|tREG|n/a"} takes 17 bytes: p1 with its NUL and newline
    // fills bytes 0 to 3, f3 starts at 4, tREG at 7 and n/a at 12. Cut to 14 bytes, the text stops
    // after "n/", inside the name.
    const std::vector<Refusal> refusals{
        {"empty output", ""},
        {"non-zero status", handleFields({"p1", "f3|tREG|n/a"}), 1},
        {"no final NUL and newline", handleFields({"p1", "f3|tREG|n/a"}).substr(0, 14)},
        {"process set alone", handleFields({"p1"})},
        {"file set without its name before the next", handleFields({"p1", "f3|tREG", "f4|tREG|n/b"})},
        {"file set without its name before the next process",
         handleFields({"p1", "f3|tREG", "p2", "f4|tREG|n/b"})},
        {"file set without its name at the end", handleFields({"p1", "f3|tREG"})},
        {"named numbered descriptor without a type", handleFields({"p1", "f3|n/a"})},
        {"revoked twice in one set", handleFields({"p1", "f3|n(revoked)", "f3|n(revoked)"})},
        {"bare descriptor error prefix", handleFields({"p1", "ferr|nFD info error: "})},
        {"second descriptor error in one set",
         handleFields({"p1", "ferr|nFD info error: x", "ferr|nFD info error: y"})},
        {"type after err", handleFields({"p1", "ferr|tREG|nFD info error: x"})},
        {"file type with an empty name", handleFields({"p1", "f3|tREG|n"})},
        {"pid 0", handleFields({"p0", "f3|tREG|n/a"})},
        {"negative pid", handleFields({"p-4", "f3|tREG|n/a"})},
        {"pid beyond Int32", handleFields({"p2147483648", "f3|tREG|n/a"})},
        {"file set before a process", handleFields({"f3|tREG|n/a"})},
        {"a cut descriptor number of two digits", handleFields({"p1", "f*12|tREG|n/a"})},
        {"a cut descriptor number that is not digits", handleFields({"p1", "f*1a2|tREG|n/a"})},
        {"a cut descriptor number of four digits", handleFields({"p1", "f*1234|tREG|n/a"})},
        {"descriptor with another character", handleFields({"p1", "f3#|tREG|n/a"})},
        {"empty descriptor", handleFields({"p1", "f|tREG|n/a"})},
        {"type of another system", handleFields({"p1", "f3|tKQUEUE|n/a"})},
        {"unknown type word", handleFields({"p1", "f3|tWHAT|n/a"})},
        {"second type", handleFields({"p1", "f3|tREG|tDIR|n/a"})},
        {"type without a descriptor", handleFields({"p1", "tREG|n/a"})},
        {"unknown tag", handleFields({"p1", "f3|tREG|x1|n/a"})},
        {"empty piece", handleFields({"p1", "|f3|tREG|n/a"})},
        {"raw control byte in a value", handleFields({"p1", "f3|tREG|n/a\tb"})},
        {"unreadable note on a mapping",
         handleFields({"p1", "fmem|tunknown|n/proc/1/x (readlink: Permission denied)"})},
        {"unknown type naming a path", handleFields({"p1", "f3|tunknown|n/home/a"})},
        {"another process's executable", handleFields({"p5", "ftxt|tunknown|n/proc/6/exe"})},
        {"unopened list without its note", handleFields({"p1", "fNOFD|n/proc/1/fd"})},
        {"replacement character outside a name", handleFields({"p1", "f3\xEF\xBF\xBD|tREG|n/a"})},
        {"device without its hexadecimal prefix", handleFields({"p1", "f3|tREG|D801|i2|n/a"})},
        {"device that is no number", handleFields({"p1", "f3|tREG|D0xzz|i2|n/a"})},
        {"second device", handleFields({"p1", "f3|tREG|D0x801|D0x802|i2|n/a"})},
        {"inode that is no number", handleFields({"p1", "f3|tREG|D0x801|i-2|n/a"})},
        {"second inode", handleFields({"p1", "f3|tREG|D0x801|i2|i3|n/a"})},
        {"device of a descriptor error", handleFields({"p1", "ferr|D0x801|nFD info error: x"})},
        {"device without a descriptor", handleFields({"p1", "D0x801|i2|n/a"})},
        {"a thread's program link of another process",
         handleFields({"p5", "ftxt|tunknown|n/proc/6/task/7/exe"})},
        {"unopened list twice in one set",
         handleFields({"p1", "fNOFD|n/proc/1/fd (opendir: Permission denied)",
                       "fNOFD|n/proc/1/fd (opendir: Permission denied)"})},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_FALSE(parsed(refusal.output, refusal.status)) << refusal.rule;
    }
}

// The inventory expected from one accepted listing. The paths have to be written in sorted order,
// because they are compared as a vector with the parser's sorted list: the row with cut numbers
// lists /home/u/a before /home/u but expects the folder first. The sets and the map order
// themselves, and the last two members default to empty.
struct Accepted {
    const char* form;
    std::string output;
    Paths paths;
    std::set<std::int32_t> processes;
    std::set<std::int32_t> errors = {};
    std::map<std::int32_t, std::set<std::int32_t>> revoked = {};
};

// Shows which entries leave a path. Pipes, sockets and bracketed names leave none. A regular file
// whose name ends in " (deleted)" leaves two, with and without that ending, since a file can
// really be called so; the fDEL mapping has no such ending and leaves one. A link refused with
// "Permission denied" puts its pid among the errors, while "No such file or directory" does not.
TEST(HandleParsing, RecordsEveryFormOfThisSystem) {
    // Backslash escapes become bytes: \x20 is a blank and a doubled backslash is one. A caret is
    // ambiguous, since ^A can be byte 0x01 (0x41 without its bit 0x40) or the two characters as
    // they stand, so both paths are recorded; ^a is no control form and stays as written. In the
    // row with a caret and three backslashes, the caret and the first give 0x1c and the other two
    // give one backslash. Taking the caret literally would leave a lone backslash at the end, so
    // one path remains.
    const std::vector<Accepted> rows{
        {"plain file and folder",
         handleFields({"p7", "fcwd|tDIR|n/home/u", "f3|tREG|n/home/u/a"}),
         {"/home/u", "/home/u/a"},
         {7}},
        {"names that are not paths",
         handleFields({"p7", "f0|tFIFO|npipe", "f8|ta_inode|n[eventfd:1]", "f7|tIPv4|n127.0.0.1:5"}),
         {},
         {7}},
        {"socket types with empty names",
         handleFields({"p7", "f3|tunix|n", "f4|tsock|n", "f5|tnetlink|n"}),
         {},
         {7}},
        {"bound socket and its type, a name that is no path",
         handleFields({"p7", "f5|tunix|n/tmp/s type=STREAM", "f6|tunix|ntype=DGRAM"}),
         {},
         {7}},
        {"deleted file",
         handleFields({"p7", "f3|tREG|n/tmp/held (deleted)"}),
         {"/tmp/held", "/tmp/held (deleted)"},
         {7}},
        {"deleted mapping",
         handleFields({"p7", "fDEL|tREG|n/tmp/m", "fmem|tREG|n/usr/lib/libc.so.6"}),
         {"/tmp/m", "/usr/lib/libc.so.6"},
         {7}},
        {"escapes",
         handleFields({"p7", "f3|tREG|n/a\\x20b\\\\c\\td\\ne\\rf\\bg\\fh"}),
         {"/a b\\c\td\ne\rf\bg\fh"},
         {7}},
        {"Latin-1 byte", handleFields({"p7", "f3|tREG|n/tmp/lat\\xe9"}), {"/tmp/lat\xe9"}, {7}},
        {"ambiguous caret: both readings", handleFields({"p7", "f3|tREG|n/c^A"}), {"/c\x01", "/c^A"}, {7}},
        {"caret before a small letter", handleFields({"p7", "f3|tREG|n/c^a^"}), {"/c^a^"}, {7}},
        {"caret before an escape", handleFields({"p7", "f3|tREG|n/c^\\\\\\"}), {"/c\x1c\\"}, {7}},
        {"format character in a name",
         handleFields({"p7", "f3|tREG|n/e\xE2\x80\x8D"}),
         {"/e\xE2\x80\x8D"},
         {7}},
        {"one pid in several sets",
         handleFields({"p1", "fNOFD|n/proc/1/fd (opendir: Permission denied)", "p1",
                       "fNOFD|n/proc/1/task/9/fd (opendir: Permission denied)", "p2", "f3|tREG|n/b"}),
         {"/b"},
         {1, 2},
         {1}},
        {"unreadable links",
         handleFields({"p1", "fcwd|tunknown|n/proc/1/cwd (readlink: Permission denied)",
                       "ftxt|tunknown|n/proc/1/exe (readlink: Permission denied)",
                       "f0|tunknown|n/proc/1/fd/0 (readlink: Permission denied)"}),
         {},
         {1},
         {1}},
        {"kernel thread", handleFields({"p2", "fcwd|tDIR|n/", "ftxt|tunknown|n/proc/2/exe"}), {"/"}, {2}},
        {"a descriptor closed and a thread ended while listed",
         handleFields({"p7", "f3|tunknown|n/proc/7/fd/3 (readlink: No such file or directory)",
                       "f4|tunknown|n/proc/7/task/8/fd/4 (readlink: No such file or directory)", "p7",
                       "ftxt|tunknown|n/proc/7/task/8/exe",
                       "fcwd|tunknown|n/proc/7/task/9/cwd (readlink: No such file or directory)",
                       "fNOFD|n/proc/7/task/9/fd (opendir: No such file or directory)", "f5|tREG|n/a"}),
         {"/a"},
         {7}},
        {"descriptor error of the other system",
         handleFields({"p9", "ferr|nFD info error: gone", "f3|tREG|n/x"}),
         {"/x"},
         {9},
         {9}},
        {"revoked descriptors",
         handleFields({"p9", "f3|n(revoked)", "f4|n(revoked)", "p9", "f3|n(revoked)"}),
         {},
         {9},
         {},
         {{9, {3, 4}}}},
        {"descriptors numbered 10,000 or more, their numbers cut",
         handleFields({"p7", "f*000|tREG|D0x803|i12|n/home/u/a", "f*345|tDIR|n/home/u"}),
         {"/home/u", "/home/u/a"},
         {7}},
        {"a revoked descriptor whose number is cut: no proof by number",
         handleFields({"p9", "f*001|n(revoked)", "f3|tREG|n/x"}),
         {"/x"},
         {9},
         {9}},
        {"two entries with one number",
         handleFields({"p7", "f3|tREG|n/a", "f3|tREG|n/b"}),
         {"/a", "/b"},
         {7}},
    };
    for (const Accepted& row : rows) {
        const auto inventory = parsed(row.output);
        // ASSERT_TRUE leaves the whole test at a refused row, because the lines below dereference
        // the inventory. The EXPECT lines after it let the remaining rows run.
        ASSERT_TRUE(inventory) << row.form;
        EXPECT_EQ(inventory->paths, row.paths) << row.form;
        EXPECT_EQ(inventory->processes, row.processes) << row.form;
        EXPECT_EQ(inventory->descriptorErrorProcesses, row.errors) << row.form;
        EXPECT_EQ(inventory->revokedDescriptors, row.revoked) << row.form;
        // The unresolved processes are the union of those with a descriptor error and those with
        // revoked descriptors. For the row where process 9 has descriptors 3 and 4 revoked, the
        // errors are empty and the map has the key 9, so {9} is expected. With a cut number such
        // as f*001 no descriptor can be identified, and pid 9 comes in through the errors instead.
        std::set<std::int32_t> unresolved = row.errors;
        for (const auto& [pid, descriptors] : row.revoked) {
            unresolved.insert(pid);
        }
        EXPECT_EQ(inventory->unresolvedProcesses, unresolved) << row.form;
    }
    // The row is looked up by the start of its form text, so that text and this prefix have to
    // change together.
    const auto row = std::ranges::find_if(rows, [](const Accepted& accepted) {
        return std::string_view(accepted.form).starts_with("a descriptor closed");
    });
    const auto vanished = parsed(row->output);
    ASSERT_TRUE(vanished);
    // Tasks 8 and 9 of process 7 are each named by two entries of that listing, and the set keeps
    // one pair for each. The link /proc/7/fd/3 names no task and adds no pair.
    EXPECT_EQ(vanished->vanishedTasks, (std::set<std::pair<std::int32_t, std::int32_t>>{{7, 8}, {7, 9}}))
        << "the caller looks again at each task whose links had gone";
}

// The records a churn of short-lived processes left in the lister's whole listing
// (captured, cut to their sets): a link read whose file was gone by the next look.
// A closed descriptor holds nothing; what a task that was ending left is kept apart
// for the caller's second look; a file that could not be examined for another reason
// is still named, and so in use.
TEST(HandleParsing, SettlesWhatAProcessEndingAsItWasListedLeft) {
    constexpr std::string_view gone = "No such file or directory";
    // Appends the lister's notes to a name; an empty argument leaves its note out. The lstat note
    // closes with a parenthesis but does not open with one, while the stat note has both:
    // notes("/a", gone, "") gives "/a lstat: No such file or directory)". The rows taken from
    // captures are built in this same shape, so changing it would feed the parser a different
    // text.
    const auto notes = [&](std::string_view name, std::string_view lstat, std::string_view stat) {
        std::string value(name);
        if (!lstat.empty()) {
            value += " lstat: " + std::string(lstat) + ")";
        }
        if (!stat.empty()) {
            value += " (stat: " + std::string(stat) + ")";
        }
        return value;
    };
    using Ending = std::map<std::int32_t, Paths>;
    // Splits the expected result three ways: paths that count as open, paths left by a task that
    // was ending, kept by pid, and pids with an open file whose device and inode are not known.
    // The last two default to empty, which is what a closed descriptor has to leave.
    struct Row {
        const char* form;
        std::string output;
        Paths paths;
        Ending ending = {};
        std::set<std::int32_t> withoutIdentity = {};
    };
    // An ordinary entry placed after the one under test. It carries both a device and an inode, so
    // it does not itself put its process among those without identity, and its path shows that
    // parsing went on past the closed entry.
    const std::string plain = "f10|tCHR|D0x6|i3|n/dev/null";
    // The outcome depends on the descriptor and on the errors in the notes. A numbered descriptor
    // whose notes all say the file is gone is dropped. A cwd, rtd or txt entry that is gone moves
    // to the ending paths and marks its process as without identity. With another error in either
    // note the path stays in use: lstat "gone" beside stat "Permission denied" still keeps
    // /mnt/f/a, because one note alone does not prove the descriptor closed.
    const std::vector<Row> rows{
        {"a locale file closed as sleep exited (captured)",
         handleFields(
             {"p23767", "f3|tunknown|n" + notes("/usr/lib/locale/C.utf8/LC_ADDRESS", gone, gone), plain}),
         {"/dev/null"}},
        {"a descriptor closed before the lstat alone",
         handleFields({"p7", "f3|tunknown|n" + notes("/home/u/.cache/a", gone, ""), plain}),
         {"/dev/null"}},
        {"a descriptor closed before the stat alone",
         handleFields({"p7", "f3|tunknown|n" + notes("/home/u/.cache/a", "", gone), plain}),
         {"/dev/null"}},
        {"a closed descriptor numbered 10,000 or more",
         handleFields({"p7", "f*123|tunknown|n" + notes("/home/u/.cache/a", gone, gone), plain}),
         {"/dev/null"}},
        {"a closed pipe",
         handleFields({"p7", "f4|tunknown|n" + notes("pipe", gone, gone), plain}),
         {"/dev/null"}},
        {"the program of a thread that ended (captured)",
         handleFields({"p17053", "fcwd|tDIR|D0xfe00|i10953487|n/tmp/au", "frtd|tDIR|D0xfe00|i2|n/",
                       "ftxt|tunknown|n" + notes("/root/.pyenv/versions/3.11.7/bin/python3.11", "", gone),
                       "fNOFD|n/proc/17053/task/17511/fd (opendir: No such file or directory)"}),
         {"/", "/tmp/au"},
         {{17053, {"/root/.pyenv/versions/3.11.7/bin/python3.11"}}},
         {17053}},
        {"the folders of an ending task",
         handleFields({"p7", "fcwd|tunknown|n" + notes("/home/u/.cache/work", "", gone),
                       "frtd|tunknown|n" + notes("/", "", gone), plain}),
         {"/dev/null"},
         {{7, {"/", "/home/u/.cache/work"}}},
         {7}},
        {"a file on a file system that would not answer",
         handleFields({"p7", "f3|tunknown|n" + notes("/mnt/f/a", "", "Transport endpoint is not connected")}),
         {"/mnt/f/a"},
         {},
         {7}},
        {"a descriptor whose lstat saw it closed and whose stat was refused",
         handleFields({"p7", "f3|tunknown|n" + notes("/mnt/f/a", gone, "Permission denied")}),
         {"/mnt/f/a"},
         {},
         {7}},
        {"a folder that would not answer",
         handleFields({"p7", "fcwd|tunknown|n" + notes("/mnt/f", "", "Permission denied")}),
         {"/mnt/f"},
         {},
         {7}},
    };
    for (const Row& row : rows) {
        const auto inventory = parsed(row.output);
        ASSERT_TRUE(inventory) << row.form;
        EXPECT_EQ(inventory->paths, row.paths) << row.form;
        EXPECT_EQ(inventory->endingTaskPaths, row.ending) << row.form;
        EXPECT_EQ(inventory->processesWithoutIdentity, row.withoutIdentity) << row.form;
        // Failing to examine a file is not a descriptor error, and neither is the NOFD entry of
        // thread 17511, whose list had gone. Such cases show up in the members compared above.
        EXPECT_TRUE(inventory->descriptorErrorProcesses.empty()) << row.form;
    }
    // The notes are recognised narrowly. The call has to be lstat or stat, the error text and the
    // name may not be empty, and a mapping (fmem) may not carry a stat note.
    const std::vector<Refusal> refusals{
        {"a note of another call", handleFields({"p7", "f3|tunknown|n/a (open: No such file or directory)"})},
        {"a stat note on a mapping", handleFields({"p7", "fmem|tunknown|n" + notes("/a", "", gone)})},
        {"a stat note and no name", handleFields({"p7", "f3|tunknown|n" + notes("", "", gone)})},
        {"a stat note without its error", handleFields({"p7", "f3|tunknown|n/a (stat: )"})},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_FALSE(parsed(refusal.output, refusal.status)) << refusal.rule;
    }
}

// A refusal says where the listing departed from the field form: which field of
// which set of which process, and the rule, for whoever reads the listing beside it.
TEST(HandleParsing, ARefusalNamesTheRecordItStoppedAt) {
    using Record = CleanupProbeParsing::HandleRefusalRecord;
    // By the layout of NULs and newlines the first process takes 17 bytes, p8 starts at 17, f4 at
    // 21, tunknown at 24 and n/b at 33. The refusal has to point at byte 33, the name field, and
    // not at the type field before it.
    const std::string sets = handleFields({"p7", "f3|tREG|n/a", "p8", "f4|tunknown|n/b"});
    const std::string plain = handleFields({"p7", "f3|tREG|n/a"});
    // The expected record holds, in order, the byte offset, the field letter, the pid, the
    // descriptor as text and the rule. A letter of 0 means no field is concerned, and an empty
    // optional means no process or descriptor applies.
    struct Row {
        const char* form;
        std::string output;
        std::int32_t status;
        Record record;
    };
    // The offset is that of the field at which the fault becomes certain. A set without its name
    // is noticed when the next set opens, so the record gives byte 13 and letter f but still
    // descriptor 3, the one left unfinished. The foreign type is at byte 7, right after f3 and its
    // NUL. Text after the last NUL is reported at that NUL's successor: the plain listing has 17
    // bytes, so its newline is byte 16.
    const std::vector<Row> rows{
        {"an entry of unknown type",
         sets,
         0,
         {sets.find("n/b"), 'n', 8, "4", "an entry of unknown type that names no note of the lister"}},
        {"a file set without its name",
         handleFields({"p7", "f3|tREG", "f4|tREG|n/b"}),
         0,
         {13, 'f', 7, "3", "a file set without its name before the next"}},
        {"a type of another system",
         handleFields({"p7", "f3|tKQUEUE|n/a"}),
         0,
         {7, 't', 7, "3", "a type of another system"}},
        {"text after the last NUL",
         plain + "x",
         0,
         {plain.size() - 1, 0, 7, std::nullopt, "no lone newline after the last NUL"}},
        {"a non-zero status", sets, 1, {0, 0, std::nullopt, std::nullopt, "a non-zero status"}},
    };
    for (const Row& row : rows) {
        try {
            (void)handleInventory(WorkspaceCommandResult{row.status, row.output});
            // Reached when no exception was thrown. It records a failure without leaving the loop,
            // so the later rows are still tried.
            ADD_FAILURE() << row.form << ": accepted";
        } catch (const CleanupProbeParsing::HandleListingRefusal& refusal) {
            EXPECT_EQ(refusal.record(), row.record) << row.form << ": " << refusal.where();
            EXPECT_EQ(refusal.kind(), platform::FileReadError::Kind::corruptFile) << row.form;
            // The text of what() is one fixed Russian sentence saying that the data could not be
            // read because it is damaged or in a wrong format. It is the same for each row; the
            // position and the rule are found in record() and where().
            EXPECT_STREQ(refusal.what(),
                         "Данные не удалось прочитать: они повреждены или имеют неверный формат")
                << row.form;
        }
    }
    // The first row above already fails if this listing is accepted, so this block checks just the
    // wording, which for these bytes reads "process 8, descriptor 4, field n at byte 33" followed
    // by the rule.
    try {
        (void)handleInventory(WorkspaceCommandResult{0, sets});
    } catch (const CleanupProbeParsing::HandleListingRefusal& refusal) {
        EXPECT_EQ(refusal.where(), "process 8, descriptor 4, field n at byte " +
                                       std::to_string(sets.find("n/b")) +
                                       ": an entry of unknown type that names no note of the lister");
    }
}

// The lister's warning about a file system the user cannot stat (another session's
// FUSE mount, a mount hidden below another) arrives through the same pipe wherever the
// field output was cut: it leaves doubt around its mount point, not the listing.
TEST(HandleParsing, AWarningAboutAFileSystemKeepsItsMountPointAndTheListing) {
    // Builds the two-line warning. The type and the mount point are divided by the words " file
    // system ", and the mount point runs to the end of the line, which is why a blank inside it,
    // as in "/tmp/a b/c", does no harm.
    const auto warning = [](std::string_view type, std::string_view mount) {
        return "lsof: WARNING: can't stat() " + std::string(type) + " file system " + std::string(mount) +
               "\n      Output information may be incomplete.\n";
    };
    const std::string gvfs = warning("fuse.gvfsd-fuse", "/run/user/1000/gvfs");
    const std::string hidden = warning("tmpfs", "/tmp/a b/c");
    const std::string sets = handleFields({"p7", "f3|tREG|n/home/u/a", "p8", "f4|tREG|n/run/user/1000/x"});
    // Where the field output is cut: before the first set, after a field's NUL, after
    // a set's newline, at the very end.
    const std::size_t afterNul = sets.find('\n', 3);
    // The first set is p7 with its NUL at byte 2 and its newline at byte 3. The search therefore
    // gives 3, between the NUL and the newline, and this gives 4, where the f3 set begins.
    const std::size_t afterNewline = afterNul + 1;
    struct Row {
        const char* form;
        std::string output;
        std::vector<std::string> mounts;
    };
    const std::vector<Row> rows{
        {"before the first set, as this lister prints it", gvfs + sets, {"/run/user/1000/gvfs"}},
        {"two warnings, a name with a space", gvfs + hidden + sets, {"/run/user/1000/gvfs", "/tmp/a b/c"}},
        {"after a field's NUL",
         sets.substr(0, afterNul) + gvfs + sets.substr(afterNul),
         {"/run/user/1000/gvfs"}},
        {"after a set's newline",
         sets.substr(0, afterNewline) + gvfs + hidden + sets.substr(afterNewline),
         {"/run/user/1000/gvfs", "/tmp/a b/c"}},
        {"at the end", sets + gvfs, {"/run/user/1000/gvfs"}},
        {"after the last NUL, before the final newline",
         sets.substr(0, sets.size() - 1) + gvfs + "\n",
         {"/run/user/1000/gvfs"}},
        {"the same mount twice", gvfs + sets + gvfs, {"/run/user/1000/gvfs"}},
        {"beside a thread that ended as it was listed",
         gvfs + handleFields({"p7", "f3|tREG|n/home/u/a", "ftxt|tunknown|n/proc/7/task/9/exe",
                              "fNOFD|n/proc/7/task/9/fd (opendir: No such file or directory)", "p8",
                              "f4|tREG|n/run/user/1000/x"}),
         {"/run/user/1000/gvfs"}},
    };
    // The expected paths and processes are the same for all rows: wherever the warning falls, the
    // result has to equal that of the listing without it, apart from the mounts. A mount reported
    // twice is kept once.
    for (const Row& row : rows) {
        const auto inventory = parsed(row.output);
        ASSERT_TRUE(inventory) << row.form;
        EXPECT_EQ(inventory->paths, (Paths{"/home/u/a", "/run/user/1000/x"})) << row.form;
        EXPECT_EQ(inventory->processes, (std::set<std::int32_t>{7, 8})) << row.form;
        EXPECT_TRUE(inventory->descriptorErrorProcesses.empty()) << row.form;
        EXPECT_EQ(inventory->unexaminedMounts, row.mounts) << row.form;
    }
    // Uses the last row of the table, the one with the ended thread, so a new row has to go before
    // it.
    const auto thread = parsed(rows.back().output);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->vanishedTasks, (std::set<std::pair<std::int32_t, std::int32_t>>{{7, 9}}));

    // A warning is lifted out just where a field or a set ends. Cutting at byte 20 leaves
    // "n/home/u" before it, inside a name, and is refused. In the last row the set's newline is
    // followed by a second one before the warning, which the form does not allow. A warning alone
    // is refused as well, since nothing is left to parse once it is taken out.
    const std::vector<Refusal> refusals{
        {"warning without its second line", "lsof: WARNING: can't stat() fuse file system /m\n" + sets},
        {"warning cut into a name", sets.substr(0, 20) + gvfs + sets.substr(20)},
        {"another warning",
         "lsof: WARNING: can't open /proc/locks\n      Output information may be incomplete.\n" + sets},
        {"a mount point that is no path", warning("fuse", "gvfs") + sets},
        {"no file system type", warning("", "/m") + sets},
        {"a mount point the runner could not decode", warning("fuse", "/m\xEF\xBF\xBD") + sets},
        {"a warning and no listing", gvfs},
        {"a warning twice stepping over one separator",
         sets.substr(0, afterNewline) + "\n" + gvfs + sets.substr(afterNewline)},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_FALSE(parsed(refusal.output, refusal.status)) << refusal.rule;
    }

    const std::vector<std::string> mounts{"/run/user/1000/gvfs", "/tmp/a b/c"};
    // A target touches a mount when either one lies in the other or they are equal, compared by
    // whole components. "/run/user/1000" holds the first mount and
    // "/run/user/1000/gvfs/smb-share/x" lies in it, but "gvfs2" and "gvf" are other names, as
    // "/tmp/a" is beside "/tmp/a b".
    const std::vector<std::pair<const char*, bool>> targets{
        {"/run/user/1000/gvfs", true},
        {"/run/user/1000/gvfs/smb-share/x", true},
        {"/run/user/1000", true},
        {"/", true},
        {"/run/user/1000/gvfs2", false},
        {"/run/user/1000/gvf", false},
        {"/home/u/.cache/thumbnails", false},
        {"/tmp/a b", true},
        {"/tmp/a", false},
    };
    for (const auto& [target, touches] : targets) {
        EXPECT_EQ(CleanupProbeParsing::touchesMount(mounts, target), touches) << target;
    }
}

TEST(HandleParsing, KeepsTheDeviceAndInodeOfEveryOpenFile) {
    const auto inventory = parsed(
        handleFields({"p7", "fcwd|tDIR|D0xfe00|i2|n/", "f3|tREG|D0x801|i12|n/a", "f4|tREG|D0x801|i12|n/b",
                      "f5|tFIFO|i99|npipe", "p8", "f3|tREG|n/c", "f4|tunix|n"}));
    ASSERT_TRUE(inventory);
    using Identity = CleanupProbeParsing::HandleIdentity;
    // Descriptors 3 and 4 of process 7 share device 0x801 and inode 12, so that pair is kept once
    // even though their paths differ. The order is by device first, 0x801 before 0xfe00, not the
    // order of the listing.
    EXPECT_EQ(inventory->identities, (std::vector<Identity>{{0x801, 12}, {0xfe00, 2}}));
    EXPECT_EQ(inventory->processesWithoutIdentity, (std::set<std::int32_t>{7, 8}))
        << "a pipe without its device, a file without either; a socket needs none";
}

// A name with no one reading is no reason to refuse the listing: it is kept with
// the components that are certain, and it leaves doubt only where one of its
// readings could lie.
TEST(HandleParsing, KeepsANameThatCannotBeDecodedAsUncertain) {
    using Components = std::vector<std::optional<std::string>>;
    // The name is given as the lister would print it, and the components as they should be kept:
    // text where the reading is certain, an empty optional where it is not.
    struct Row {
        const char* form;
        std::string name;
        Components components;
    };
    // Doubt covers a whole component: "a\x20" before the replaced byte could be decoded, yet the
    // third component is kept as unknown. Components after it stay known, as "c" does in
    // "/home/a\qb/c". Doubled and final slashes add no component. Five caret pairs would have 2 to
    // the power 5, that is 32, readings, and the name is kept as uncertain instead of as so many
    // paths.
    const std::vector<Row> rows{
        {"a byte the runner replaced", "/home/u/a\\x20\xEF\xBF\xBD", {"home", "u", std::nullopt}},
        {"backslash before another letter", "/home/a\\qb/c", {"home", std::nullopt, "c"}},
        {"backslash at the end", "/tmp/x\\", {"tmp", std::nullopt}},
        {"short hexadecimal escape", "/tmp/x\\x2", {"tmp", std::nullopt}},
        {"non-hexadecimal escape", "/tmp/x\\xZZ/y", {"tmp", std::nullopt, "y"}},
        {"five control characters", "/tmp/^A^B^C^D^E", {"tmp", std::nullopt}},
        {"after a doubled slash", "/home/u//c\\q", {"home", "u", std::nullopt}},
        {"before a final slash", "/tmp/x\\q/", {"tmp", std::nullopt}},
    };
    for (const Row& row : rows) {
        const auto inventory = parsed(handleFields({"p7", "f3|tREG|n" + row.name, "f4|tREG|n/other"}));
        ASSERT_TRUE(inventory) << row.form;
        EXPECT_EQ(inventory->paths, Paths{"/other"}) << row.form;
        // Guards the index 0 below: with another count the test stops here and does not read past
        // the end of the vector.
        ASSERT_EQ(inventory->uncertainNames.size(), 1U) << row.form;
        EXPECT_EQ(inventory->uncertainNames[0].pid, 7) << row.form;
        EXPECT_EQ(inventory->uncertainNames[0].components, row.components) << row.form;
    }
    // The target's components are compared one by one with the name's, and an unknown one matches
    // anything. "/home/x/c" agrees in all three places and "/home/x/d" differs in the third. A
    // shorter target such as "/home" holds the name, while "/home/x/c/d" has four components
    // against three, so the name cannot lie in it.
    const CleanupProbeParsing::UncertainHandleName name{7, {"home", std::nullopt, "c"}};
    const std::vector<std::pair<const char*, bool>> targets{
        {"/", true},         {"/home", true},      {"/home/", true}, {"/home/anything", true},
        {"/home/x/c", true}, {"/home/x/d", false}, {"/tmp", false},  {"/home/x/c/d", false},
        {"/homes", false},
    };
    for (const auto& [target, may] : targets) {
        EXPECT_EQ(CleanupProbeParsing::mayLieIn(name, CleanupProbeParsing::handlePathForm(target)), may)
            << target;
    }
    // A doubled slash in the listing is one, as in the target: the name after it is
    // still weighed against the folder it lies in.
    const auto doubled = parsed(handleFields({"p7", "f3|tREG|n/home/u//c\\q"}));
    ASSERT_TRUE(doubled);
    ASSERT_EQ(doubled->uncertainNames.size(), 1U);
    // The name has the components home, u and an unknown one. If the empty piece between the
    // slashes counted, "cache" would be compared with it and the first target would wrongly come
    // out as false.
    for (const auto& [target, may] : std::vector<std::pair<const char*, bool>>{
             {"/home/u/cache", true}, {"/home/u", true}, {"/home/v", false}, {"/home/u/cache/x", false}}) {
        EXPECT_EQ(CleanupProbeParsing::mayLieIn(doubled->uncertainNames[0],
                                                CleanupProbeParsing::handlePathForm(target)),
                  may)
            << target;
    }
    // A deleted file's name is weighed without its note too.
    const auto deleted = parsed(handleFields({"p7", "f3|tREG|n/tmp/a\\q (deleted)"}));
    ASSERT_TRUE(deleted);
    // There is one entry for the text as listed and one for it without " (deleted)", just as a
    // deleted file with a readable name leaves two paths.
    ASSERT_EQ(deleted->uncertainNames.size(), 2U);
    EXPECT_EQ(deleted->uncertainNames[1].components, (Components{"tmp", std::nullopt}));
}

// Checks the parser on a real listing, where an ordinary user may not read the links of processes
// 1 and 2. Both are still recorded as processes, and their pids also appear among the descriptor
// errors.
TEST(HandleParsing, ReadsTheCaptureOfAnOrdinaryUser) {
    const auto inventory = parsed(std::string(test::nobodyListingCapture));
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->processes, (std::set<std::int32_t>{1, 2, 13890}));
    EXPECT_EQ(inventory->descriptorErrorProcesses, (std::set<std::int32_t>{1, 2}));
    EXPECT_TRUE(inventory->revokedDescriptors.empty());
    // The texts of the unreadable links begin with "/" but are no paths.
    for (const std::string& path : inventory->paths) {
        EXPECT_FALSE(path.starts_with("/proc/1/")) << path;
    }
    // The binary search is meaningful just when the paths are sorted, which the next line checks;
    // if both fail, look at the order first.
    EXPECT_TRUE(std::ranges::binary_search(inventory->paths, std::string("/usr/bin/lsof")));
    EXPECT_TRUE(std::ranges::is_sorted(inventory->paths));
}

TEST(HandleParsing, PathsAreOrderedAndComparedInCanonicalForm) {
    // "é" decomposed in the listing, composed in the target, and back.
    const auto inventory =
        parsed(handleFields({"p7", "f3|tREG|n/tmp/cafe\xCC\x81/x", "f4|tREG|n/tmp/b\\xff/y"}));
    ASSERT_TRUE(inventory);
    // The listing has "e" followed by the combining accent (CC 81) and the target the single
    // letter (C3 A9). They are different bytes, so a plain byte comparison would answer inactive
    // here.
    EXPECT_EQ(handleState(inventory->paths, URL::fileURL("/tmp/caf\xC3\xA9")).kind,
              CleanupProbeState::Kind::active);
    EXPECT_EQ(handleState(inventory->paths, URL::fileURL("/tmp/cafe\xCC\x81/x")).kind,
              CleanupProbeState::Kind::active);
    // A component that is not UTF-8 compares as its bytes.
    EXPECT_EQ(handleState(inventory->paths, URL::fileURL("/tmp/b\xff")).kind,
              CleanupProbeState::Kind::active);
    // "b" is the beginning of the listed component, but components match as a whole, so the extra
    // byte 0xff makes it another name.
    EXPECT_EQ(handleState(inventory->paths, URL::fileURL("/tmp/b")).kind, CleanupProbeState::Kind::inactive);

    // A doubled slash is one.
    const auto socket = parsed(handleFields({"p7", "f5|tREG|n/home/u/.cache//app/sock"}));
    // The entry has the type tREG in spite of the variable's name. The name of a tunix entry is
    // not recorded as a path, so such an entry would leave nothing to compare.
    ASSERT_TRUE(socket);
    for (const auto& [target, kind] : std::vector<std::pair<const char*, CleanupProbeState::Kind>>{
             {"/home/u/.cache/app", CleanupProbeState::Kind::active},
             {"/home/u/.cache/app/sock", CleanupProbeState::Kind::active},
             {"/home/u/.cache", CleanupProbeState::Kind::active},
             {"/home/u/.cache/other", CleanupProbeState::Kind::inactive}}) {
        EXPECT_EQ(handleState(socket->paths, URL::fileURL(target)).kind, kind) << target;
    }
}

// What lsof 4.95 printed for sockets a process listened on. It names a socket by a
// line of the kernel's text table of sockets, which prints each bound path raw: a path
// holding a newline is a line of its own there, so the name may be anyone's forgery
// ("/home/victim/.cache/item" below), and a true name is cut at its first blank. Of a
// socket only its inode is kept, read from the descriptor itself; no name of one is a
// path or an uncertain name, whatever it holds. A regular file's name, given whole by
// the descriptor's link, is kept.
TEST(HandleParsing, KeepsTheInodeOfEverySocketAndNoneOfItsNames) {
    const auto inventory = parsed(handleFields({
        "p7",
        "f3|tunix|i4709724|n/tmp/lsx/plain type=STREAM",           // "/tmp/lsx/plain"
        "f4|tunix|i4709725|n/tmp/lsx/a type=STREAM",               // "/tmp/lsx/a b c"
        "f5|tunix|i4709726|n/tmp/lsx/t type=STREAM",               // "/tmp/lsx/t\tab"
        "f6|tunix|i4709727|n/home/victim/.cache/item type=STREAM", // a forged line
        "f7|tunix|i4709728|n/tmp/lsx/c^Ax type=STREAM",            // "/tmp/lsx/c\x01x"
        "f8|tunix|i4709729|n/tmp/lsx/cr\\rx type=STREAM",          // "/tmp/lsx/cr\rx"
        "f9|tunix|i4709736|n/tmp/lsx/\\q type=STREAM",             // no one reading
        "f10|tunix|i4709740|n/tmp/lsx/dg type=DGRAM",              // "/tmp/lsx/dg x"
        "f11|tunix|i4709739|n@abstract type=STREAM",               // "\0abstract x"
        "f12|tunix|i4709741|ntype=STREAM",                         // unbound
        "f13|tunix|i4709724|n/tmp/lsx/plain type=STREAM",          // shared with a child
        "f14|tunix|n/tmp/lsx/old",                                 // no inode given
        "f15|tREG|D0xfe00|i10977460|n/tmp/lsx/reg a b",
    }));
    ASSERT_TRUE(inventory);
    // Of the twelve socket entries, f14 gives no inode and f13 repeats the inode of f3, which
    // leaves ten. They are sorted, so 4709739 from f11 comes before 4709740 from f10.
    EXPECT_EQ(inventory->socketInodes,
              (std::vector<std::uint64_t>{4709724, 4709725, 4709726, 4709727, 4709728, 4709729, 4709736,
                                          4709739, 4709740, 4709741}));
    EXPECT_EQ(inventory->paths, Paths{"/tmp/lsx/reg a b"});
    EXPECT_TRUE(inventory->uncertainNames.empty());
    EXPECT_EQ(inventory->identities, (std::vector<CleanupProbeParsing::HandleIdentity>{{0xfe00, 10977460}}));
    EXPECT_TRUE(inventory->processesWithoutIdentity.empty());
    // A socket without an inode is reported by this flag and not through processesWithoutIdentity,
    // which stays empty above. The second listing shows that the flag stays false when the inode
    // is given.
    EXPECT_TRUE(inventory->socketWithoutInode) << "f14";
    const auto withInodes = parsed(handleFields({"p7", "f3|tunix|i4709724|n/tmp/lsx/plain type=STREAM"}));
    ASSERT_TRUE(withInodes);
    EXPECT_FALSE(withInodes->socketWithoutInode);
}

// The answer runs in one direction, unlike touchesMount: a target is active when a listed path
// equals it or lies below it. "/a" is active because of "/a/b", but "/a/bc/d" is inactive although
// its parent is open. The tab in "/a/b\td" is part of the component, so that target is neither
// "/a/b" nor something under it.
TEST(HandleParsing, StateAnswersForTheTargetAndEverythingUnderIt) {
    const Paths paths{"/a/b", "/a/bc"};
    const std::vector<std::pair<const char*, CleanupProbeState::Kind>> rows{
        {"/a/b", CleanupProbeState::Kind::active},     {"/a", CleanupProbeState::Kind::active},
        {"/a/", CleanupProbeState::Kind::active},      {"/a/bc/d", CleanupProbeState::Kind::inactive},
        {"/a/c", CleanupProbeState::Kind::inactive},   {"/", CleanupProbeState::Kind::active},
        {"/a/b\td", CleanupProbeState::Kind::inactive}};
    for (const auto& [target, kind] : rows) {
        EXPECT_EQ(handleState(paths, URL::fileURL(target)).kind, kind) << target;
    }
    // With no paths even the root, which holds any path, is inactive.
    EXPECT_EQ(handleState({}, URL::fileURL("/")).kind, CleanupProbeState::Kind::inactive);
    EXPECT_EQ(handleState({"/t/a\tb"}, URL::fileURL("/t/a\tb")).kind, CleanupProbeState::Kind::active);
}

} // namespace
} // namespace sorvel::cleanup_handle_parsing_test
