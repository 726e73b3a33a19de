/*
 * Implements the Files operations over POSIX calls and std::filesystem, reporting every failure as
 * an error value instead of throwing. New content is first written to a temporary file made by
 * mkostemp in the target's folder, and only then given its final name by rename or link, so a
 * reader never sees a partly written file under that name. An atomic setting shared by all threads
 * lets tests make writeAtomically fail at its write, sync or rename step. Recursive copies go
 * through copyEntry, which keeps entries already at the destination and carries extended
 * attributes along. Creation dates are stored as decimal seconds in an extended attribute and read
 * back before the statx times are used.
 */
#include "platform/base/Files.h"

#include "platform/base/ExtendedAttributes.h"
#include "platform/base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace base {

namespace fs = std::filesystem;

namespace {

// Key under which setCreationDate stores, and creationDate reads, the date as text made by
// formatSeconds.
constexpr std::string_view kCreationDateAttribute = "tsn.created";
// Longest target filename still used inside the temporary name; a 150-character name gives
// ".name.tmp-XXXXXX", a 250-character one gives ".tsn.tmp-XXXXXX".
constexpr std::size_t kLongestTempPrefix = 200;

// Holds an InjectedFailure as an int; each injected check in writeAtomically reads it, so a value
// set on one thread affects writes on all threads until reset to None.
std::atomic<int> g_injectedFailure{static_cast<int>(Files::InjectedFailure::None)};

// Must be called straight after the failing call, before another call can overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// True only when the stored setting names exactly this step.
bool injected(Files::InjectedFailure step) {
    return g_injectedFailure.load() == static_cast<int>(step);
}

/// Closes a descriptor on scope exit unless released.
class FileDescriptor {
public:
    // Takes ownership of `fd`; a negative value means no descriptor, which makes close and reset
    // do nothing.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    /// Closes now and reports a failed close (where delayed write errors surface).
    std::error_code close() {
        // Already closed or never opened counts as success.
        if (m_fd < 0) {
            return {};
        }
        const int result = ::close(m_fd);
        // Marked closed even when close fails, so the destructor never closes the number a second
        // time.
        m_fd = -1;
        return result == 0 ? std::error_code() : lastError();
    }
    // Unlike close, ignores the result; used on failure paths where an error is already being
    // reported.
    void reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

// One write may accept fewer bytes than asked, so the loop resumes at the offset reached: for 10
// bytes taken as 6 then 4 it calls write twice. EINTR retries; an empty span succeeds without
// calling write.
std::error_code writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        written += static_cast<std::size_t>(result);
    }
    return {};
}

// fsync on the folder makes a completed rename in it durable; failing to open or sync the folder
// is not reported.
void syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

// 10 s and 500000000 ns give 10.5 seconds.
Date dateFromTimespec(const struct timespec& time) {
    return Date(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

struct timespec timespecFromDate(Date date) {
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(date.epochSeconds());
    if (std::isfinite(date.secondsSince1970)) {
        // floor keeps the fraction in [0, 1) for negative dates too: -1.25 floors to -2, leaving
        // 0.75.
        const double fraction = date.secondsSince1970 - std::floor(date.secondsSince1970);
        // The clamp catches rounding up: a fraction of 0.9999999999 rounds to 1000000000 ns, which
        // would be out of range, and becomes 999999999. A non-finite date keeps 0 ns.
        time.tv_nsec = std::clamp(std::lround(fraction * 1e9), 0L, 999999999L);
    }
    return time;
}

std::string formatSeconds(double seconds) {
    char buffer[64];
    // Shortest text that reads back to the same double, such as "1.5"; 64 chars hold any double
    // this way.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return std::string(buffer, result.ptr);
}

std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    // The whole text must be consumed, so "12.5x" fails, and infinities or NaN are refused as
    // well.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

/// Copies one regular file so that it appears at `to` only complete, and never over an
/// existing entry. Returns EEXIST when something appeared at `to` meanwhile.
std::error_code copyFileNoReplace(const fs::path& from, const fs::path& to) {
    // Reading a device must not make it the controlling terminal; non-regular sources are refused
    // just below anyway.
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!source.valid()) {
        return lastError();
    }
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be read, not whatever the name
    // points to later.
    if (::fstat(source.get(), &info) != 0) {
        return lastError();
    }
    if (!S_ISREG(info.st_mode)) {
        return make_error_code(DataError::NotRegularFile);
    }
    // The temporary file sits in the destination folder so that link and rename stay on one
    // filesystem.
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    std::string temporary = (folder / ".tsn-copy-XXXXXX").string();
    FileDescriptor target(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!target.valid()) {
        return lastError();
    }
    // Every failure after mkostemp closes and deletes the temporary file so no ".tsn-copy-" file
    // is left behind.
    auto fail = [&](std::error_code error) {
        target.reset();
        ::unlink(temporary.c_str());
        return error;
    };
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(lastError());
        }
        if (count == 0) {
            break;
        }
        if (const auto error =
                writeAll(target.get(), std::span(buffer.data(), static_cast<std::size_t>(count)))) {
            return fail(error);
        }
    }
    ::fchmod(target.get(), info.st_mode & 07777);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(target.get(), times);
    // A failed close can be the first report of a failed write, so it counts as a failed copy.
    if (const auto error = target.close()) {
        return fail(error);
    }
    // Publish without replacing: a hard link fails with EEXIST when the name is taken.
    if (::link(temporary.c_str(), to.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    // Saved before unlink, which may change errno.
    const int linkError = errno;
    if (linkError == EEXIST) {
        ::unlink(temporary.c_str());
        return std::make_error_code(std::errc::file_exists);
    }
    // Filesystems without hard links: rename after a last check.
    std::error_code exists;
    // symlink_status makes a dangling link at `to` count as taken too.
    if (fs::exists(fs::symlink_status(to, exists))) {
        ::unlink(temporary.c_str());
        return std::make_error_code(std::errc::file_exists);
    }
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        const auto error = lastError();
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

// A failure here is only logged; the copied item itself stays in place and counts as copied.
void copyAttributes(const fs::path& from, const fs::path& to) {
    if (const auto error = ExtendedAttributes::copyAll(from, to)) {
        Log::warning("files", "could not copy the attributes of " + from.string() + " to " +
                                  to.string() + ": " + error.message());
    }
}

/// One step of copyRecursive; remembers the first error and keeps going.
void copyEntry(const fs::path& from, const fs::path& to, std::error_code& firstError) {
    // Later errors are dropped once one is kept, so the caller sees the earliest failure while the
    // walk continues.
    auto remember = [&](std::error_code error) {
        if (error && !firstError) {
            firstError = error;
        }
    };
    std::error_code error;
    const fs::file_status source = fs::symlink_status(from, error);
    if (error) {
        remember(error);
        return;
    }
    const fs::file_status destination = fs::symlink_status(to, error);
    const bool destinationExists = fs::exists(destination);

    // Links are copied as links, never followed; an existing entry at `to` is kept.
    if (fs::is_symlink(source)) {
        if (!destinationExists) {
            fs::copy_symlink(from, to, error);
            remember(error);
        }
        return;
    }
    if (fs::is_directory(source)) {
        if (destinationExists && !fs::is_directory(destination)) {
            // A file stands where the folder would go: keep it, skip the subtree.
            return;
        }
        if (!destinationExists) {
            // This overload gives the new folder the attributes of `from`; the extended attributes
            // follow in copyAttributes.
            fs::create_directory(to, from, error);
            if (error) {
                remember(error);
                return;
            }
            copyAttributes(from, to);
        }
        fs::directory_iterator it(from, error);
        if (error) {
            remember(error);
            return;
        }
        // An iteration error ends the loop and is recorded just after it.
        for (; it != fs::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Attribute sidecars travel with their items (copyAttributes), not as entries.
            if (ExtendedAttributes::isSidecarName(name)) {
                continue;
            }
            // Recursion continues past failed children, so one unreadable entry does not stop its
            // siblings.
            copyEntry(it->path(), to / it->path().filename(), firstError);
        }
        remember(error);
        return;
    }
    if (fs::is_regular_file(source)) {
        if (destinationExists) {
            return;
        }
        error = copyFileNoReplace(from, to);
        // Something appeared at `to` since the check above: treated like an existing entry and
        // kept.
        if (error == std::errc::file_exists) {
            return;
        }
        if (!error) {
            copyAttributes(from, to);
        }
        remember(error);
        return;
    }
    // Devices, FIFOs and sockets are skipped without counting as errors.
    Log::debug("files", "not copying special file " + from.string());
}

} // namespace

bool Files::exists(const Path& path) {
    std::error_code error;
    // Any error while checking reads as false; the same holds for the two queries below.
    return fs::exists(path, error);
}

bool Files::isDirectory(const Path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool Files::isRegularFile(const Path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::error_code Files::createDirectories(const Path& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return {};
    }
    fs::create_directories(path, error);
    if (error) {
        return error;
    }
    // Catches an existing entry that is not a folder when create_directories reports no error for
    // it, returning not_a_directory.
    if (!fs::is_directory(path, error)) {
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    }
    return {};
}

Expected<std::vector<Files::Path>> Files::listDirectory(const Path& folder, HiddenFiles hidden) {
    std::error_code error;
    std::vector<Path> entries;
    fs::directory_iterator it(folder, error);
    if (error) {
        return Error(error, "cannot list " + folder.string());
    }
    // An increment error ends the loop and makes the whole listing fail below.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (ExtendedAttributes::isSidecarName(name)) {
            continue;
        }
        // Skip treats any name starting with '.' as hidden.
        if (hidden == HiddenFiles::Skip && name.starts_with('.')) {
            continue;
        }
        entries.push_back(it->path());
    }
    if (error) {
        return Error(error, "cannot list " + folder.string());
    }
    // Every entry shares the folder prefix, so sorting the paths orders them by filename.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::error_code Files::removeRecursive(const Path& path) {
    std::error_code error;
    // remove_all of a path that does not exist removes nothing and sets no error.
    fs::remove_all(path, error);
    if (error) {
        return error;
    }
    // A path with neither a filename nor a parent part gets no sidecar removal.
    if (path.has_filename() || path.has_parent_path()) {
        ExtendedAttributes::removeSidecar(path);
    }
    return {};
}

std::error_code Files::copyRecursive(const Path& from, const Path& to) {
    std::error_code error;
    // Copying a folder into itself would never end.
    const Path source = fs::weakly_canonical(from, error);
    const Path destination = error ? Path() : fs::weakly_canonical(to, error);
    if (error) {
        return error;
    }
    const auto mismatch =
        std::mismatch(source.begin(), source.end(), destination.begin(), destination.end());
    // Source's elements are all a prefix of destination's: copying /x/a to /x/a or /x/a/b is
    // refused, while /x/a to /x/ab differs at "a" against "ab" and is allowed.
    if (mismatch.first == source.end()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // error is clear here; copyEntry sets it only to the first failure of the walk.
    copyEntry(from, to, error);
    return error;
}

std::error_code Files::moveItem(const Path& from, const Path& to) {
    std::error_code error;
    // Done first so that a failed rename leaves both sidecars as they were.
    fs::rename(from, to, error);
    if (error) {
        return error;
    }
    // The item at `to` was replaced: so are its attributes.
    ExtendedAttributes::removeSidecar(to);
    return ExtendedAttributes::moveSidecar(from, to);
}

std::error_code Files::writeAtomically(const Path& path, std::string_view text, mode_t mode,
                                       Durability durability) {
    // The characters are viewed as bytes without copying.
    return writeAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode,
        durability);
}

std::error_code Files::writeAtomically(const Path& path, std::span<const std::uint8_t> bytes,
                                       mode_t mode, Durability durability) {
    // A path ending in a separator, such as "dir/", has no filename and is refused.
    if (!path.has_filename()) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    const Path folder = path.has_parent_path() ? path.parent_path() : Path(".");
    const std::string name = path.filename().string();
    const std::string prefix = name.size() <= kLongestTempPrefix ? "." + name : ".tsn";
    std::string temporary = (folder / (prefix + ".tmp-XXXXXX")).string();

    // mkostemp creates the file with mode 0600 and fails rather than reuse an existing name.
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return lastError();
    }
    auto fail = [&](std::error_code error) {
        fd.reset();
        ::unlink(temporary.c_str());
        return error;
    };
    // fchmod is not subject to umask, so the file ends up with exactly `mode`.
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(lastError());
    }
    if (injected(InjectedFailure::Write)) {
        // As a full disk would: part of the data went out, then the write failed.
        writeAll(fd.get(), bytes.first(bytes.size() / 2));
        return fail(make_error_code(DataError::Injected));
    }
    if (const auto error = writeAll(fd.get(), bytes)) {
        return fail(error);
    }
    if (durability == Durability::Synced) {
        if (injected(InjectedFailure::Sync)) {
            return fail(make_error_code(DataError::Injected));
        }
        if (::fsync(fd.get()) != 0) {
            return fail(lastError());
        }
    }
    // Delayed write errors can surface on close, so a failed close aborts before the rename.
    if (const auto error = fd.close()) {
        return fail(error);
    }
    if (injected(InjectedFailure::Rename)) {
        return fail(make_error_code(DataError::Injected));
    }
    // rename replaces any file at `path` in one step; readers see either the old or the new
    // content.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(lastError());
    }
    if (durability == Durability::Synced) {
        // Only after the rename, so the folder entry now naming the new file is what gets flushed.
        syncFolder(folder);
    }
    return {};
}

Expected<Bytes> Files::readFile(const Path& path, std::size_t maxBytes) {
    // O_NONBLOCK so that opening a FIFO cannot hang; it is refused right after.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        return Error(lastError(), "cannot open " + path.string());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return Error(lastError(), "cannot inspect " + path.string());
    }
    if (!S_ISREG(info.st_mode)) {
        return Error(DataError::NotRegularFile, path.string() + " is not a regular file");
    }
    // Only a first guess: the buffer is sized to it, but reading goes on until read returns 0, so
    // a file that grew or shrank is still read as it is.
    const auto announced = static_cast<std::uint64_t>(info.st_size);
    if (announced > maxBytes) {
        return Error(DataError::TooLarge, path.string() + " has " + std::to_string(announced) +
                                              " bytes, more than the cap of " +
                                              std::to_string(maxBytes));
    }
    Bytes bytes(static_cast<std::size_t>(announced));
    std::size_t filled = 0;
    for (;;) {
        // A file that shrank ends at a 0 read before this point, and the final resize trims the
        // buffer.
        if (filled == bytes.size()) {
            // All that fstat announced is read. The end of the file is looked for through a
            // small buffer: a larger one, made and cleared for every file read only to find
            // nothing more, cost more than reading a small file.
            std::uint8_t probe[4096];
            const ssize_t more = ::read(fd.get(), probe, sizeof probe);
            if (more < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return Error(lastError(), "cannot read " + path.string());
            }
            if (more == 0) {
                break;
            }
            // The file has grown since fstat: read on, one block at a time, up to the cap.
            const auto added = static_cast<std::size_t>(more);
            if (filled + added > maxBytes) {
                return Error(DataError::TooLarge,
                             path.string() + " grew beyond the cap of " + std::to_string(maxBytes));
            }
            // Capping the size at maxBytes + 1 lets a read overrun the cap by one byte so the
            // check after the loop sees it: with a cap of 100, 90 announced and 5 more probed, the
            // buffer grows to 101; 6 further bytes fill it, the probe returns 0, and 101 > 100
            // fails.
            bytes.resize(std::min(filled + added + 64 * 1024, maxBytes + 1));
            std::memcpy(bytes.data() + filled, probe, added);
            filled += added;
            continue;
        }
        const ssize_t count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return Error(lastError(), "cannot read " + path.string());
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    if (filled > maxBytes) {
        return Error(DataError::TooLarge,
                     path.string() + " grew beyond the cap of " + std::to_string(maxBytes));
    }
    // Drops the unused tail left by growth or shrinking.
    bytes.resize(filled);
    return bytes;
}

std::error_code Files::hardLink(const Path& existing, const Path& newPath) {
    // Fails with EEXIST when `newPath` already exists; nothing is replaced.
    if (::link(existing.c_str(), newPath.c_str()) != 0) {
        return lastError();
    }
    return {};
}

Expected<std::uint64_t> Files::fileSize(const Path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link reports its target's size and date.
    if (::stat(path.c_str(), &info) != 0) {
        return Error(lastError(), "cannot inspect " + path.string());
    }
    return static_cast<std::uint64_t>(info.st_size);
}

Expected<Date> Files::modificationDate(const Path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return Error(lastError(), "cannot inspect " + path.string());
    }
    return dateFromTimespec(info.st_mtim);
}

std::error_code Files::setModificationDate(const Path& path, Date date) {
    if (!std::isfinite(date.secondsSince1970)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    struct timespec times[2] = {};
    // UTIME_OMIT leaves the access time as it is; only the modification time in times[1] changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespecFromDate(date);
    // Flags 0 follow a symbolic link and change its target.
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return lastError();
    }
    return {};
}

Expected<Date> Files::creationDate(const Path& path) {
    struct statx info {};
    // A missing file is reported here, before the attribute is consulted.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
        return Error(lastError(), "cannot inspect " + path.string());
    }
    if (const auto stored = ExtendedAttributes::getString(path, kCreationDateAttribute)) {
        if (const auto seconds = parseSeconds(*stored)) {
            return Date(*seconds);
        }
        // A malformed value falls through to the filesystem times instead of failing the call.
        Log::warning("files", "ignoring a malformed creation date on " + path.string());
    }
    // The mask tells whether the filesystem actually reported a birth time; without one the
    // modification time is used.
    const auto& time = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
    return Date(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

std::error_code Files::setCreationDate(const Path& path, Date date) {
    if (!std::isfinite(date.secondsSince1970)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Shortest round-trip text, so parseSeconds reads back the same double: 1.5 is stored as
    // "1.5".
    return ExtendedAttributes::setString(path, kCreationDateAttribute,
                                         formatSeconds(date.secondsSince1970));
}

void Files::injectWriteFailureForTesting(InjectedFailure failure) {
    // Stays in effect for every later writeAtomically call until None is stored.
    g_injectedFailure.store(static_cast<int>(failure));
}

} // namespace base
