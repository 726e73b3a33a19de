#include "platform/sys/AssetWriter.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/sys/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sys {

namespace {

constexpr std::string_view kAssetWriterLog = "photos.writer";
/// The ends of the temporary files' names (see TemporaryName) and the number of characters
/// mkstemps puts before them.
constexpr std::string_view kLockedTemporarySuffix = ".locked.tmp";
constexpr std::string_view kUnlockedTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryUniqueLength = 6;
/// How many temporary files one write makes when a clean-up elsewhere takes them first.
constexpr int kTemporaryFileAttempts = 3;

std::string temporaryPattern(std::string_view prefix) {
    return "." + std::string(prefix) + "-" + std::string(kTemporaryUniqueLength, 'X') +
           std::string(kLockedTemporarySuffix);
}

/// Locks the whole file with an open-file (OFD) lock: it conflicts with the locks of every
/// other opening of the file, in this process or another, and lasts until the last descriptor
/// of this opening is closed, which a process that dies does too. 0 or errno.
int lockTemporaryFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool isTemporaryFileLockConflict(int error) {
    return error == EAGAIN || error == EACCES;
}

struct LockedTemporaryFile {
    UniqueFd fd;
    std::filesystem::path path;
};

base::Error systemError(int code, const std::string& what) {
    return base::Error(std::error_code(code, std::generic_category()), what);
}

/// Gives `temporary` the name `target` unless that name exists. 0 on success, else errno
/// (EEXIST when the name is taken).
int linkWithoutReplacing(const std::filesystem::path& temporary,
                         const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int renameError = errno;
    if (renameError != EINVAL && renameError != ENOSYS && renameError != ENOTSUP) {
        return renameError;
    }
    // The filesystem cannot rename without replacing: a hard link fails just the same when the
    // name exists.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        return errno;
    }
    ::unlink(temporary.c_str());
    return 0;
}

base::Expected<LockedTemporaryFile>
makeLockedTemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                        const std::function<void(const std::filesystem::path&)>& afterCreating) {
    for (int attempt = 1;; ++attempt) {
        std::string pattern = (folder / temporaryPattern(prefix)).string();
        UniqueFd fd(::mkstemps(pattern.data(), static_cast<int>(kLockedTemporarySuffix.size())));
        if (!fd.valid()) {
            return systemError(errno, "cannot create a file in " + folder.string());
        }
        if (afterCreating) {
            afterCreating(pattern);
        }
        // Until the lock is taken, a clean-up in another process may take the new file for a
        // killed write's: it holds the lock and removes the file, or has removed it, and a fresh
        // one is made. Where the filesystem has no locks the write goes on without one (the
        // clean-up cannot lock there either and goes by age).
        const int error = lockTemporaryFile(fd.get(), F_WRLCK);
        struct stat info {};
        if (!isTemporaryFileLockConflict(error) && ::fstat(fd.get(), &info) == 0 &&
            info.st_nlink > 0) {
            return LockedTemporaryFile{std::move(fd), pattern};
        }
        if (attempt == kTemporaryFileAttempts) {
            return systemError(EBUSY, "cannot create a file in " + folder.string() +
                                          ": a clean-up took each one");
        }
    }
}

} // namespace

std::string AssetWriter::fileName(std::string_view prefix, std::string_view extension,
                                  std::time_t when, int number) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d_", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(prefix) + stamp + std::to_string(number) + std::string(extension);
}

base::Expected<std::filesystem::path>
AssetWriter::writeNew(const std::filesystem::path& folder, std::string_view prefix,
                      std::string_view extension, std::span<const std::uint8_t> bytes,
                      std::time_t when, const WriteHooks& hooks) {
    if (const auto error = base::Files::createDirectories(folder)) {
        return base::Error(error, "cannot make the album folder " + folder.string());
    }

    auto created = makeLockedTemporaryFile(folder, prefix, hooks.afterCreating);
    if (!created) {
        return created.error();
    }
    UniqueFd fd = std::move(created->fd);
    const std::filesystem::path temporary = created->path;
    auto fail = [&temporary](int code, const std::string& what) {
        ::unlink(temporary.c_str());
        return base::Expected<std::filesystem::path>(systemError(code, what));
    };

    if (::fchmod(fd.get(), 0644) != 0) {
        return fail(errno, "cannot set the mode of " + temporary.string());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail(n < 0 ? errno : EIO, "cannot write " + temporary.string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        return fail(errno, "cannot flush " + temporary.string());
    }
    // The lock belongs to the opening, not to a descriptor: this copy keeps it after the first
    // is closed, until the file is named or removed.
    const UniqueFd lockHolder(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!lockHolder.valid()) {
        return fail(errno, "cannot keep the lock of " + temporary.string());
    }
    if (::close(fd.release()) != 0) {
        return fail(errno, "cannot close " + temporary.string());
    }
    if (hooks.beforeNaming) {
        hooks.beforeNaming(temporary);
    }

    for (int number = 1; number <= kMaxAttempts; ++number) {
        const std::filesystem::path target = folder / fileName(prefix, extension, when, number);
        const int error = linkWithoutReplacing(temporary, target);
        if (error == EEXIST) {
            continue;
        }
        if (error != 0) {
            return fail(error, "cannot name the new photo " + target.string());
        }
        // Make the new name itself durable.
        UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd.valid()) {
            ::fsync(folderFd.get());
        }
        return target;
    }
    return fail(EEXIST, "no free name for a new photo in " + folder.string());
}

AssetWriter::TemporaryName AssetWriter::temporaryName(std::string_view name,
                                                      std::string_view prefix) {
    const std::string head = "." + std::string(prefix) + "-";
    if (!name.starts_with(head) || name.size() < head.size() + kTemporaryUniqueLength) {
        return TemporaryName::None;
    }
    const std::string_view unique = name.substr(head.size(), kTemporaryUniqueLength);
    if (!std::all_of(unique.begin(), unique.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
        return TemporaryName::None;
    }
    const std::string_view suffix = name.substr(head.size() + kTemporaryUniqueLength);
    return suffix == kLockedTemporarySuffix     ? TemporaryName::Locked
           : suffix == kUnlockedTemporarySuffix ? TemporaryName::Unlocked
                                                : TemporaryName::None;
}

std::vector<std::filesystem::path> AssetWriter::removeLeftovers(const std::filesystem::path& folder,
                                                                std::string_view prefix,
                                                                std::chrono::seconds minimumAge) {
    std::vector<std::filesystem::path> removed;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return removed; // no album folder yet: nothing was ever written there
    }
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return removed;
    }
    const std::time_t latest = std::time(nullptr) - static_cast<std::time_t>(minimumAge.count());
    std::vector<std::pair<std::string, TemporaryName>> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (const TemporaryName kind = temporaryName(entry->d_name, prefix);
            kind != TemporaryName::None) {
            names.emplace_back(entry->d_name, kind);
        }
    }
    for (const auto& [name, kind] : names) {
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        // Held until the file is removed, so that no write takes it meanwhile.
        UniqueFd fd;
        bool heldByNoWrite = false;
        if (kind == TemporaryName::Locked) {
            // O_NONBLOCK: what replaced the file meanwhile may be a pipe.
            fd.reset(::openat(folderFd, name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (fd.valid()) {
                const int error = lockTemporaryFile(fd.get(), F_RDLCK);
                if (isTemporaryFileLockConflict(error)) {
                    continue; // a write under way in another process
                }
                heldByNoWrite = error == 0;
            }
            // The name must still be the file locked: its write may have named it since.
            struct stat opened {};
            struct stat named {};
            if (heldByNoWrite &&
                (::fstat(fd.get(), &opened) != 0 ||
                 ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                 !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
                 opened.st_ino != named.st_ino)) {
                continue;
            }
            if (heldByNoWrite) {
                info = opened;
            }
        }
        // What no lock tells about goes only when older than any write takes.
        if (!heldByNoWrite && info.st_mtime >= latest) {
            continue;
        }
        const std::filesystem::path path = folder / name;
        if (::unlinkat(folderFd, name.c_str(), 0) != 0) {
            base::Log::warning(kAssetWriterLog, "cannot remove the unfinished photo " +
                                                    path.string() + ": " + std::strerror(errno));
            continue;
        }
        base::Log::info(kAssetWriterLog, "removed " + path.string() + ", left by a save that " +
                                             "did not finish (" + std::to_string(info.st_size) +
                                             " bytes)");
        removed.push_back(path);
    }
    ::closedir(listing); // closes folderFd
    return removed;
}

} // namespace sys
