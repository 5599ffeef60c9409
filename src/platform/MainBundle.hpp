#pragma once

// The main bundle: the folder that holds the running program and its information
// list. A program built into an application bundle runs from
// "<Name>.app/Contents/MacOS/<program>" or, for the removal helper,
// "<Name>.app/Contents/Helpers/<program>"; its main bundle is then "<Name>.app" and
// the information list "<Name>.app/Contents/Info.plist". A program that runs from
// anywhere else (a build folder, a test) has the folder holding it as its main
// bundle, which is no application bundle and has no information list.
//
// The program's path comes from /proc/self/exe, which the kernel keeps resolved, so
// no link in it is followed again here. Nothing is opened: whoever reads the
// information list opens it with its own checks.

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::platform {

class MainBundle {
public:
    // The bundle of the running program. Absent only when the kernel does not give
    // the program's path.
    static std::optional<MainBundle> locate();

    // The bundle of a program at `executablePath`, an absolute path.
    static MainBundle forExecutable(std::string_view executablePath);

    // The bundle folder, absolute, without a trailing "/".
    const std::string& path() const noexcept { return m_path; }

    // Whether the folder is an application bundle: its name ends in ".app" (in any
    // case) and the program sits in its Contents/MacOS or Contents/Helpers folder.
    bool isApplication() const noexcept { return m_isApplication; }

    // "<bundle>/Contents/Info.plist" of an application bundle; absent otherwise.
    std::optional<std::string> infoPlistPath() const;

    // "<bundle>/Contents/<relative>" of an application bundle; absent otherwise.
    std::optional<std::string> contentsPath(std::string_view relative) const;

private:
    MainBundle(std::string path, bool isApplication)
        : m_path(std::move(path)), m_isApplication(isApplication) {}

    std::string m_path;
    bool m_isApplication;
};

} // namespace sorvel::platform
