#pragma once

// The metadata index of a folder photo library: one immutable snapshot of its albums and photos,
// built by walking the folder. A build reuses what the previous snapshot knew of files that did
// not change (same device, inode, size and modification time), so rebuilding after a change only
// reads the headers of new or changed files.
//
// Layout: the library folder's own photos and one level of sub-folders (the albums). Hidden
// entries (names starting with '.') are skipped; deeper folders are not looked into; a folder
// reached twice (a symbolic link back to the library or to another album) is taken once.
//
// Files that cannot be shown (empty, not a picture, cut off, or claiming more pixels than the
// cap) are found when the index first reads them and left out of every album and count; each
// gives one log line when it is found and again only when it changes.

#include "platform/sys/PhotoTypes.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace sys {

class PhotoIndex {
public:
    /// What the index remembers of one file.
    struct FileRecord {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modificationNs = 0;
        std::uint64_t size = 0;
        base::Date captureDate;
        bool hasCaptureDate = false;
        int pixelWidth = 0;
        int pixelHeight = 0;
        /// False for a file that cannot be shown; `problem` says why.
        bool readable = true;
        std::string problem;
    };

    struct Snapshot {
        /// Order of the build that made it: a later build saw a later state of the folder.
        std::uint64_t ticket = 0;
        std::filesystem::path root;
        /// False when the library folder could not be read (then everything is empty).
        bool rootReadable = false;
        /// The smart album of every photo.
        PhotoCollection allPhotos;
        /// The sub-folder albums, by folder name (empty ones included).
        std::vector<PhotoCollection> albums;
        /// Every photo once (a file reached through two names counts once), capture order.
        std::shared_ptr<const std::vector<PhotoAsset>> allAssets;
        /// The photos of each sub-folder album, by album identifier, capture order.
        std::map<std::string, std::shared_ptr<const std::vector<PhotoAsset>>, std::less<>>
            albumAssets;
        /// Every photo by identifier: views of the photos in the lists above (which the
        /// snapshot shares and never changes), valid as long as those lists.
        std::unordered_map<std::string_view, const PhotoAsset*> byIdentifier;
        /// The folders to watch for changes: the library folder and the album folders.
        std::vector<std::filesystem::path> folders;
        /// File records by path, for the next build.
        std::unordered_map<std::string, FileRecord> records;
        /// How many files this build read (new or changed since the previous one).
        std::size_t filesRead = 0;
        /// Made from kept records without walking the folder (`fromRecords`): shown until the
        /// walk has landed.
        bool provisional = false;

        /// The photos of a collection identifier (kAllPhotosCollectionId or a folder album);
        /// nullptr for an unknown one.
        const std::shared_ptr<const std::vector<PhotoAsset>>* assetsOf(std::string_view id) const;
        const PhotoAsset* asset(std::string_view localIdentifier) const;
    };

    /// Called during a walk with the snapshot under way (its `root` and the `records` read so
    /// far), after 256 files were read and each time the number read has doubled.
    using Progress = std::function<void(const Snapshot& partial)>;

    /// Walks `root`. Never throws; unreadable entries are skipped with a log line.
    static std::shared_ptr<const Snapshot> build(const std::filesystem::path& root,
                                                 const Snapshot* previous, std::uint64_t ticket,
                                                 const Progress& progress = {});

    /// Keeps what the index knows of its files in `file` (written atomically), so that the next
    /// process reads no file header again. Errors are logged and returned.
    static std::error_code save(const Snapshot& snapshot, const std::filesystem::path& file);
    /// The records kept by `save` for the library folder `root`, as a snapshot holding only its
    /// `root` and `records`: the `previous` of the next build. Nothing when the file is missing,
    /// damaged, of another version or of another folder.
    static std::optional<Snapshot> loadRecords(const std::filesystem::path& file,
                                               const std::filesystem::path& root);

    /// The library as `kept` records (from `loadRecords`, or a walk under way) describe it,
    /// without touching the folder: the photos that could be shown then, in their albums (an
    /// album left empty is missing until the walk), each taken to be editable. Marked provisional.
    static std::shared_ptr<const Snapshot> fromRecords(const Snapshot& kept, std::uint64_t ticket);

    /// What changed from `before` (nullptr: nothing was known) to `after`.
    static PhotoChange difference(const Snapshot* before, const Snapshot& after);

    /// True for names ending in .jpg, .jpeg or .png, in any case.
    static bool isPhotoFileName(std::string_view name);

    /// Reads what the index keeps of one photo file (date, size, whether it can be shown) from
    /// an open descriptor of it. Data that ends otherwise than its format ends (cut off, or with
    /// more appended) is decoded once at the smallest scale to tell which.
    static FileRecord readRecord(int fd, const std::filesystem::path& path);

    /// The first bytes of a file read for its header (date, size): room for a full EXIF segment.
    static constexpr std::size_t kHeadBytes = 72 * 1024;
};

} // namespace sys
