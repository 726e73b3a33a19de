#include "platform/sys/PhotoIndex.h"

#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/sys/ExifCaptureDate.h"
#include "platform/sys/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace sys {

namespace {

constexpr std::string_view kPhotoIndexLog = "photos.index";

struct DeviceInode {
    dev_t device;
    ino_t inode;
    bool operator<(const DeviceInode& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

std::int64_t modificationNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

base::Date dateOf(std::int64_t nanoseconds) {
    return base::Date(static_cast<double>(nanoseconds) / 1e9);
}

bool isHidden(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

/// The names in a folder (without "." and ".."), sorted, or nothing when it cannot be read.
std::optional<std::vector<std::string>> listNames(int folderFd, const std::filesystem::path& path) {
    // fdopendir takes over the descriptor it is given: hand it a duplicate.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        base::Log::warning(kPhotoIndexLog,
                           "cannot list " + path.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

/// Reads the date and size of one photo from its first bytes.
void readHeader(int folderFd, const std::string& name, const std::filesystem::path& path,
                PhotoIndex::FileRecord& record) {
    UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        return;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    std::vector<std::uint8_t> head(std::min<std::size_t>(
        PhotoIndex::kHeadBytes, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0))));
    std::size_t done = 0;
    while (done < head.size()) {
        const ssize_t n = ::read(fd.get(), head.data() + done, head.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    head.resize(done);

    if (const auto date = ExifCaptureDate::fromJpegHead(head)) {
        record.captureDate = *date;
        record.hasCaptureDate = true;
    }
    auto info2 = gfx::probeImage(head);
    if (!info2 && head.size() == PhotoIndex::kHeadBytes) {
        // A header larger than the bytes read so far: let the codec read what it needs.
        info2 = gfx::probeImageFile(path);
    }
    if (info2) {
        record.pixelWidth = info2->uprightWidth();
        record.pixelHeight = info2->uprightHeight();
    }
}

bool sameFile(const PhotoIndex::FileRecord& record, const struct stat& info) {
    return record.device == info.st_dev && record.inode == info.st_ino &&
           record.modificationNs == modificationNs(info) &&
           record.size == static_cast<std::uint64_t>(info.st_size);
}

bool captureOrder(const PhotoAsset& a, const PhotoAsset& b) {
    if (a.creationDate != b.creationDate) {
        return a.creationDate < b.creationDate;
    }
    return a.localIdentifier < b.localIdentifier;
}

struct Builder {
    const PhotoIndex::Snapshot* previous;
    PhotoIndex::Snapshot& snapshot;
    std::set<DeviceInode> seenInAll;
    std::vector<PhotoAsset> all;

    /// The photos directly inside one folder.
    std::vector<PhotoAsset> scanFolder(int folderFd, const std::filesystem::path& folder,
                                       const std::string& prefix,
                                       const std::vector<std::string>& names) {
        std::vector<PhotoAsset> assets;
        std::set<DeviceInode> seenHere;
        for (const std::string& name : names) {
            if (isHidden(name) || !PhotoIndex::isPhotoFileName(name)) {
                continue;
            }
            struct stat info {};
            if (::fstatat(folderFd, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
                continue;
            }
            const DeviceInode key{info.st_dev, info.st_ino};
            if (!seenHere.insert(key).second) {
                continue; // a second name for a file this album already holds
            }
            const std::filesystem::path path = folder / name;
            const std::string pathText = path.string();

            PhotoIndex::FileRecord record;
            const PhotoIndex::FileRecord* known = nullptr;
            if (previous != nullptr) {
                const auto found = previous->records.find(pathText);
                if (found != previous->records.end() && sameFile(found->second, info)) {
                    known = &found->second;
                }
            }
            if (known != nullptr) {
                record = *known;
            } else {
                record.device = info.st_dev;
                record.inode = info.st_ino;
                record.modificationNs = modificationNs(info);
                record.size = static_cast<std::uint64_t>(info.st_size);
                readHeader(folderFd, name, path, record);
            }
            snapshot.records.emplace(pathText, record);

            PhotoAsset asset;
            asset.localIdentifier = prefix + name;
            asset.path = path;
            asset.mediaType = MediaType::Image;
            asset.modificationDate = dateOf(record.modificationNs);
            asset.creationDate =
                record.hasCaptureDate ? record.captureDate : asset.modificationDate;
            asset.hasCaptureDate = record.hasCaptureDate;
            asset.pixelWidth = record.pixelWidth;
            asset.pixelHeight = record.pixelHeight;
            asset.fileSize = record.size;
            // Permissions are read every time: a change of mode does not touch the file's time.
            asset.editable =
                (info.st_mode & S_IWUSR) != 0 && ::faccessat(folderFd, name.c_str(), W_OK, 0) == 0;
            assets.push_back(asset);
            if (seenInAll.insert(key).second) {
                all.push_back(asset);
            }
        }
        std::sort(assets.begin(), assets.end(), captureOrder);
        return assets;
    }
};

} // namespace

bool PhotoIndex::isPhotoFileName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return extension == "jpg" || extension == "jpeg" || extension == "png";
}

const std::shared_ptr<const std::vector<PhotoAsset>>*
PhotoIndex::Snapshot::assetsOf(std::string_view id) const {
    if (id == kAllPhotosCollectionId) {
        return &allAssets;
    }
    const auto found = albumAssets.find(id);
    return found == albumAssets.end() ? nullptr : &found->second;
}

const PhotoAsset* PhotoIndex::Snapshot::asset(std::string_view localIdentifier) const {
    const auto found = byIdentifier.find(std::string(localIdentifier));
    return found == byIdentifier.end() ? nullptr : &found->second;
}

std::shared_ptr<const PhotoIndex::Snapshot> PhotoIndex::build(const std::filesystem::path& root,
                                                              const Snapshot* previous,
                                                              std::uint64_t ticket) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->ticket = ticket;
    snapshot->root = root;
    snapshot->allPhotos.localIdentifier = std::string(kAllPhotosCollectionId);
    snapshot->allPhotos.localizedTitle = base::localized("All Photos");
    snapshot->allPhotos.type = AssetCollectionType::SmartAlbum;
    snapshot->allPhotos.subtype = AssetCollectionSubtype::SmartAlbumUserLibrary;
    snapshot->allPhotos.canContainAssets = true;
    snapshot->allAssets = std::make_shared<const std::vector<PhotoAsset>>();

    UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat rootInfo {};
    if (!rootFd.valid() || ::fstat(rootFd.get(), &rootInfo) != 0) {
        base::Log::warning(kPhotoIndexLog, "cannot read the photo library folder " + root.string() +
                                             ": " + std::strerror(errno));
        return snapshot;
    }
    const auto rootNames = listNames(rootFd.get(), root);
    if (!rootNames) {
        return snapshot;
    }
    snapshot->rootReadable = true;
    snapshot->folders.push_back(root);

    Builder builder{previous, *snapshot, {}, {}};
    std::set<DeviceInode> visitedFolders{{rootInfo.st_dev, rootInfo.st_ino}};

    // The library folder's own photos belong to the all-photos album only.
    builder.scanFolder(rootFd.get(), root, "", *rootNames);

    for (const std::string& name : *rootNames) {
        if (isHidden(name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(rootFd.get(), name.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        if (!visitedFolders.insert({info.st_dev, info.st_ino}).second) {
            base::Log::info(kPhotoIndexLog, "skipping " + (root / name).string() +
                                              ": the folder is already part of the library");
            continue;
        }
        const std::filesystem::path folder = root / name;
        UniqueFd folderFd(::openat(rootFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folderFd.valid()) {
            base::Log::warning(kPhotoIndexLog, "cannot open the album folder " + folder.string() +
                                                 ": " + std::strerror(errno));
            continue;
        }
        const auto names = listNames(folderFd.get(), folder);
        if (!names) {
            continue;
        }
        PhotoCollection album;
        album.localIdentifier = name;
        album.localizedTitle = name;
        album.type = AssetCollectionType::Album;
        album.subtype = AssetCollectionSubtype::AlbumRegular;
        album.canContainAssets = true;
        album.folder = folder;
        snapshot->albums.push_back(album);
        snapshot->folders.push_back(folder);
        snapshot->albumAssets.emplace(
            name, std::make_shared<const std::vector<PhotoAsset>>(
                      builder.scanFolder(folderFd.get(), folder, name + "/", *names)));
    }

    std::sort(builder.all.begin(), builder.all.end(), captureOrder);
    for (const auto& [id, assets] : snapshot->albumAssets) {
        for (const PhotoAsset& asset : *assets) {
            snapshot->byIdentifier.emplace(asset.localIdentifier, asset);
        }
    }
    for (const PhotoAsset& asset : builder.all) {
        snapshot->byIdentifier.emplace(asset.localIdentifier, asset);
    }
    snapshot->allAssets = std::make_shared<const std::vector<PhotoAsset>>(std::move(builder.all));
    return snapshot;
}

PhotoChange PhotoIndex::difference(const Snapshot* before, const Snapshot& after) {
    PhotoChange change;
    if (before == nullptr) {
        for (const auto& [id, asset] : after.byIdentifier) {
            change.insertedAssetIds.push_back(id);
        }
        change.albumsChanged = !after.albums.empty();
    } else {
        for (const auto& [id, asset] : after.byIdentifier) {
            const PhotoAsset* old = before->asset(id);
            if (old == nullptr) {
                change.insertedAssetIds.push_back(id);
            } else if (old->modificationDate != asset.modificationDate ||
                       old->fileSize != asset.fileSize || old->creationDate != asset.creationDate ||
                       old->editable != asset.editable) {
                change.changedAssetIds.push_back(id);
            }
        }
        for (const auto& [id, asset] : before->byIdentifier) {
            if (after.asset(id) == nullptr) {
                change.removedAssetIds.push_back(id);
            }
        }
        const auto ids = [](const Snapshot& s) {
            std::vector<std::string> list;
            for (const auto& album : s.albums) {
                list.push_back(album.localIdentifier);
            }
            return list;
        };
        change.albumsChanged =
            ids(*before) != ids(after) || before->rootReadable != after.rootReadable;
    }
    std::sort(change.insertedAssetIds.begin(), change.insertedAssetIds.end());
    std::sort(change.removedAssetIds.begin(), change.removedAssetIds.end());
    std::sort(change.changedAssetIds.begin(), change.changedAssetIds.end());
    return change;
}

} // namespace sys
