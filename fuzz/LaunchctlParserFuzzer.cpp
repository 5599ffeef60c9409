// The launch tool's two reports over a byte buffer, as the startup control reads
// them. Beyond "no crash", a path it reports must be absolute: the control runs
// checks against that path, and a relative one would be resolved against whatever
// folder the program happens to be in.

#include <FuzzOracles.hpp>

#include <system/startup/StartupLaunchctlParser.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view report = sorvel::fuzz::text(data, size);
    sorvel::fuzz::accepts(size, [&] {
        sorvel::StartupLaunchctlParser::disabled(report);
        const auto path = sorvel::StartupLaunchctlParser::path(report, "gui/501/org.example.agent");
        if (path && !path->starts_with('/')) {
            sorvel::fuzz::finding("a reported path is not absolute");
        }
    });
    return 0;
}
