#pragma once

// A small file system of its own for one test, mounted on an empty folder, that the
// test fills once it has laid out what it needs: a loop-mounted ext4 image filled to
// its last block (a new folder needs a block, an empty file does not), or a tmpfs
// with few inodes filled to its last inode (nothing at all can be created; bytes stay
// free). Only root may mount; where the machine refuses, refusal() says why and the
// test skips.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <support/LoopDeviceTurn.hpp>

namespace sorvel::test {

class SmallFileSystem {
public:
    enum class Kind {
        ext4,  // an 8 MiB ext4 image with no blocks kept for root, its names' hash seeded alike
        tmpfs, // a 4 MiB tmpfs with 256 inodes
    };

    // Mounts on `mountPoint`, an empty folder that must exist.
    SmallFileSystem(const std::string& mountPoint, Kind kind);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Why the file system could not be mounted or filled; empty when it could.
    const std::string& refusal() const noexcept { return m_refusal; }
    Kind kind() const noexcept { return m_kind; }
    const std::string& root() const noexcept { return m_root; }

    // Takes what is left: every block of the ext4, every inode of the tmpfs. Afterwards
    // a folder cannot be made on it (mkdir fails with ENOSPC), else refusal() says so.
    // Returns refusal().
    const std::string& fill();
    // Gives back a little of what fill() took (64 KiB, or one inode): room for a test's
    // own change of the tree, which the deletion under test must not be the one to get.
    void release();
    // The free blocks and inodes left for an ordinary user.
    std::size_t freeBytes() const;
    std::size_t freeInodes() const;

private:
    // Takes every block or inode; false with m_refusal set when no filler can be made.
    bool takeEverything();

    std::string m_root;
    Kind m_kind;
    std::string m_refusal;
    std::string m_image;
    // The ext4 image's loop device, "/dev/loopN", and the turn held while it is attached.
    std::string m_loopDevice;
    std::optional<LoopDeviceTurn> m_loopTurn;
    bool m_mounted = false;
    std::vector<std::string> m_fillers;
    int m_nextFiller = 0;
};

} // namespace sorvel::test
