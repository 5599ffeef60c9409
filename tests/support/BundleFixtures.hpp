#pragma once

// Application bundles and property lists built inside a test's temporary folder.
// Binary lists are made with plistutil from the XML form, so the reader under test
// never writes its own fixtures.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <support/TemporaryFolder.hpp>

namespace sorvel::test {

inline constexpr const char* plistutilPath = "/usr/bin/plistutil";

inline bool hasPlistutil() {
    return ::access(plistutilPath, X_OK) == 0;
}

// An XML property list whose top level is a dictionary of strings. `padTo`, when not
// zero, makes the document exactly that many bytes through a padding string.
inline std::string xmlPlist(const std::map<std::string, std::string>& strings, std::size_t padTo = 0) {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings) {
        head += "<key>" + key + "</key><string>" + value + "</string>\n";
    }
    const std::string tail = "</dict>\n</plist>\n";
    if (padTo == 0) {
        return head + tail;
    }
    head += "<key>Padding</key><string>";
    const std::string close = "</string>\n" + tail;
    if (padTo < head.size() + close.size()) {
        throw std::logic_error("padding target too small");
    }
    return head + std::string(padTo - head.size() - close.size(), 'x') + close;
}

// Converts with plistutil; the forked child runs it directly, without a shell.
inline void convertPlist(const std::string& input, const std::string& output, const char* format) {
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const char* arguments[] = {plistutilPath,  "-i", input.c_str(), "-o",
                                   output.c_str(), "-f", format,        nullptr};
        ::execv(plistutilPath, const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("plistutil failed for " + input);
    }
}

// The binary form of an XML list.
inline std::string binaryPlist(const TemporaryFolder& scratch, const std::string& xml) {
    writeFile(scratch / "scratch.xml", xml);
    convertPlist(scratch / "scratch.xml", scratch / "scratch.bin", "bin");
    return readFile(scratch / "scratch.bin");
}

// A plain bundle: <path>/Contents/Info.plist with the given contents, readable by all
// as an installed one is, whatever the run's umask.
inline void makeBundle(const std::string& path, const std::string& infoPlist) {
    makeFolder(path);
    makeFolder(path + "/Contents");
    writeFile(path + "/Contents/Info.plist", infoPlist, 0644);
}

inline void makeBundle(const std::string& path, const std::string& identifier, const std::string& name) {
    makeBundle(path, xmlPlist({{"CFBundleIdentifier", identifier}, {"CFBundleName", name}}));
}

} // namespace sorvel::test
