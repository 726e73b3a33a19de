/*
 * Hands files to other programs by writing each one under a fresh random name in one temporary
 * folder per process, which is removed at exit. folder() makes the folder lazily and makes it
 * again if it disappears, and write() calls it for each file. removeAll() deletes the folder and
 * forgets it, so the next write() starts a new one. Both functions share a path and a mutex, so
 * the folder is never swapped or removed while it is being looked up.
 */
#include "platform/sys/HandoffFiles.h"

#include "platform/base/AppFolders.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

constexpr const char* kHandoffFilesLog = "sys.handoff";

// Allocated and never deleted, so the atexit handler can still lock it however static destruction
// is ordered.
std::mutex& folderMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::filesystem::path& currentFolder() {
    static auto* folder = new std::filesystem::path();
    return *folder;
}

// Rejecting '/', NUL and ".." keeps the joined path inside the folder; an empty extension passes.
bool isPlainName(std::string_view name) {
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The upper bound skips the array's terminating NUL, so only the 62 letters and digits can be
    // picked.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
    std::string suffix(8, 'x');
    for (auto& c : suffix) {
        c = kLetters[pick(generator)];
    }
    return suffix;
}

void removeAtExit() { HandoffFiles::removeAll(); }

} // namespace

std::filesystem::path HandoffFiles::folder() {
    std::lock_guard lock(folderMutex());
    auto& folder = currentFolder();
    std::error_code error;
    // A folder that was deleted from outside is not reused: a new one is made.
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
        return folder;
    }
    auto made = base::AppFolders::makeTemporaryFolder("handoff-");
    if (!made) {
        base::Log::error(kHandoffFilesLog, "no folder for handed-out files: " + made.error().describe());
        folder.clear();
        return {};
    }
    // The exit handler is registered once, and only after a folder first exists.
    static const bool registered = [] {
        std::atexit(removeAtExit);
        return true;
    }();
    static_cast<void>(registered);
    folder = *made;
    return folder;
}

base::Expected<std::filesystem::path>
HandoffFiles::write(std::string_view stem, std::string_view extension,
                    std::span<const std::uint8_t> bytes) {
    if (stem.empty() || !isPlainName(stem) || !isPlainName(extension)) {
        return base::Error(base::DataError::InvalidName, "not a plain file name");
    }
    const auto dir = folder();
    if (dir.empty()) {
        return base::Error(std::make_error_code(std::errc::io_error),
                           "no folder for handed-out files");
    }
    // Each EEXIST collision retries with a new suffix: write("mail", ".pdf", …) gives e.g.
    // "<dir>/mail-aB3xQ9kZ.pdf", and after 20 collisions it gives up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto path =
            dir / (std::string(stem) + "-" + randomSuffix() + std::string(extension));
        // Reserve the name first, so two writers never pick the same one.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return base::Error(std::error_code(errno, std::generic_category()),
                               "cannot create " + path.filename().string());
        }
        ::close(fd);
        // The reserved empty file is replaced by the atomic write, and if that fails the
        // reservation is unlinked so no empty file is left behind.
        if (const auto error = base::Files::writeAtomically(path, bytes, 0600)) {
            ::unlink(path.c_str());
            return base::Error(error, "cannot write " + path.filename().string());
        }
        return path;
    }
    return base::Error(std::make_error_code(std::errc::file_exists), "no free file name");
}

void HandoffFiles::removeAll() {
    std::lock_guard lock(folderMutex());
    auto& folder = currentFolder();
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) {
        base::Log::warning(kHandoffFilesLog, "cannot remove " + folder.string() + ": " + error.message());
    }
    // The path is cleared even when removal failed, so the next write makes a new folder rather
    // than reusing a partly removed one.
    folder.clear();
}

} // namespace sys
