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
/// The end of a temporary file's name and the number of characters mkstemps puts before it.
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryUniqueLength = 6;

std::string temporaryPattern(std::string_view prefix) {
    return "." + std::string(prefix) + "-" + std::string(kTemporaryUniqueLength, 'X') +
           std::string(kTemporarySuffix);
}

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

base::Expected<std::filesystem::path> AssetWriter::writeNew(const std::filesystem::path& folder,
                                                            std::string_view prefix,
                                                            std::string_view extension,
                                                            std::span<const std::uint8_t> bytes,
                                                            std::time_t when) {
    if (const auto error = base::Files::createDirectories(folder)) {
        return base::Error(error, "cannot make the album folder " + folder.string());
    }

    std::string pattern = (folder / temporaryPattern(prefix)).string();
    UniqueFd fd(::mkstemps(pattern.data(), static_cast<int>(kTemporarySuffix.size())));
    if (!fd.valid()) {
        return systemError(errno, "cannot create a file in " + folder.string());
    }
    const std::filesystem::path temporary = pattern;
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
    if (::close(fd.release()) != 0) {
        return fail(errno, "cannot close " + temporary.string());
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

bool AssetWriter::isTemporaryName(std::string_view name, std::string_view prefix) {
    const std::string head = "." + std::string(prefix) + "-";
    if (name.size() != head.size() + kTemporaryUniqueLength + kTemporarySuffix.size() ||
        !name.starts_with(head) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    const std::string_view unique = name.substr(head.size(), kTemporaryUniqueLength);
    return std::all_of(unique.begin(), unique.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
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
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporaryName(entry->d_name, prefix)) {
            names.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_mtime >= latest) {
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
