#pragma once

// What the open-file inventory must know of this machine beyond the lister's own
// word: whether /proc shows every process (a listing without hidden processes would
// look complete), and whether a listed process sees the file system as we do (a
// process in another mount namespace is listed in that namespace's spelling, so its
// paths prove nothing about ours).

#include <cstdint>

namespace sorvel {

enum class CleanupProcessNamespace { same, other, gone };

class CleanupHandleVisibility {
public:
    virtual ~CleanupHandleVisibility() = default;

    virtual bool allProcessesVisible() = 0;
    // `other` also when the namespace cannot be read; `gone` for a process that has
    // exited since it was listed (the lister itself, always), which holds nothing.
    virtual CleanupProcessNamespace mountNamespace(std::int32_t pid) = 0;
};

// The answers of this machine's /proc.
class SystemHandleVisibility final : public CleanupHandleVisibility {
public:
    bool allProcessesVisible() override;
    CleanupProcessNamespace mountNamespace(std::int32_t pid) override;
};

} // namespace sorvel
