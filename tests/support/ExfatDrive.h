#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/ChildProcess.h"

namespace reelkit::test {

/// A real exFAT file system, blind to case as camera cards and shuttle
/// drives are: an image on a loop device, mounted through FUSE. Only where
/// the tests run as root with the tools installed; `why` says what is
/// missing otherwise.
class ExfatDrive {
public:
    static std::unique_ptr<ExfatDrive> make(const std::filesystem::path& at, std::string& why) {
        if (::geteuid() != 0) return why = "the tests do not run as root", nullptr;
        for (const char* tool : {"/dev/fuse", "/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse",
                                 "/usr/sbin/losetup", "/usr/bin/umount"})
            if (!std::filesystem::exists(tool)) return why = fmt::format("{} is missing (exfatprogs, exfat-fuse)", tool), nullptr;
        auto drive = std::unique_ptr<ExfatDrive>(new ExfatDrive(at));
        std::filesystem::create_directories(drive->m_mount);
        { std::ofstream(drive->m_image, std::ios::binary); }
        std::filesystem::resize_file(drive->m_image, std::uintmax_t{256} << 20);
        const auto made = runChild({"/usr/sbin/mkfs.exfat", {drive->m_image.string()}, std::nullopt, true});
        if (!made.exit.succeeded()) return why = "mkfs.exfat failed: " + made.standardOutput, nullptr;
        const auto loop =
            runChild({"/usr/sbin/losetup", {"-f", "--show", drive->m_image.string()}, std::nullopt, true});
        if (!loop.exit.succeeded()) return why = "no loop device: " + loop.standardOutput, nullptr;
        drive->m_loop = loop.standardOutput.substr(0, loop.standardOutput.find('\n'));
        const auto mounted = runChild(
            {"/usr/sbin/mount.exfat-fuse", {drive->m_loop, drive->m_mount.string()}, std::nullopt, true});
        if (!mounted.exit.succeeded()) return why = "mount.exfat-fuse failed: " + mounted.standardOutput, nullptr;
        drive->m_mounted = true;
        return drive;
    }
    ~ExfatDrive() {
        if (m_mounted) unmount();
        if (!m_loop.empty()) runChild({"/usr/sbin/losetup", {"-d", m_loop}});
        std::error_code ignored;
        std::filesystem::remove(m_image, ignored);
    }
    const std::filesystem::path& root() const { return m_mount; }
    /// Unmounted and mounted again, as a card taken out and put back.
    bool remount() {
        if (m_mounted) unmount();
        m_mounted = runChild({"/usr/sbin/mount.exfat-fuse", {m_loop, m_mount.string()}, std::nullopt, true})
                        .exit.succeeded();
        return m_mounted;
    }

private:
    /// A FUSE mount stays busy while its daemon or a process still has a
    /// file open there (under load, a run's last reader may not have let go
    /// yet): asked again for a while, then detached lazily, as the loop
    /// device is, so that no mount outlives the test.
    void unmount() const {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::umount2(m_mount.c_str(), 0) == 0 || errno == EINVAL || errno == ENOENT) return;
            if (errno != EBUSY) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::umount2(m_mount.c_str(), MNT_DETACH);
    }

    explicit ExfatDrive(const std::filesystem::path& at) : m_image(at / "exfat.img"), m_mount(at / "EXFAT") {}
    std::filesystem::path m_image;
    std::filesystem::path m_mount;
    std::string m_loop;
    bool m_mounted = false;
};

} // namespace reelkit::test
