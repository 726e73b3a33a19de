#include "platform/sys/PhotoIndex.h"

#include "platform/base/Files.h"
#include "platform/base/Localization.h"
#include "platform/base/Log.h"
#include "platform/base/ReleaseOffMainThread.h"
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
#include <span>
#include <string>
#include <utility>
#include <vector>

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

/// Reads up to `length` bytes at `offset`; fewer when the file ends first.
std::vector<std::uint8_t> readAt(int fd, std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

/// Whether the data ends as its format ends: a JPEG with its end-of-image marker (a few bytes
/// of padding allowed), a PNG with its IEND chunk.
bool endsWell(gfx::ImageFormat format, std::span<const std::uint8_t> tail) {
    if (format == gfx::ImageFormat::Png) {
        static constexpr std::uint8_t kIend[12] = {0,   0,   0,    0,    'I',  'E',
                                                   'N', 'D', 0xae, 0x42, 0x60, 0x82};
        return tail.size() >= 12 && std::equal(tail.end() - 12, tail.end(), std::begin(kIend));
    }
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
        if (tail[i] == 0xff && tail[i + 1] == 0xd9) {
            return true;
        }
    }
    return false;
}

/// Bytes read at the end of a file to find how it ends.
constexpr std::size_t kPhotoIndexTailBytes = 32;

} // namespace

PhotoIndex::FileRecord PhotoIndex::readRecord(int fd, const std::filesystem::path& path) {
    FileRecord record;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        record.readable = false;
        record.problem = "not a regular file";
        return record;
    }
    record.device = info.st_dev;
    record.inode = info.st_ino;
    record.modificationNs = modificationNs(info);
    record.size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    const auto unreadable = [&record](std::string problem) {
        record.readable = false;
        record.problem = std::move(problem);
        return record;
    };
    if (record.size == 0) {
        return unreadable("the file is empty");
    }
    const std::vector<std::uint8_t> head =
        readAt(fd, 0, static_cast<std::size_t>(std::min<std::uint64_t>(kHeadBytes, record.size)));
    if (const auto date = ExifCaptureDate::fromJpegHead(head)) {
        record.captureDate = *date;
        record.hasCaptureDate = true;
    }
    auto probed = gfx::probeImage(head);
    if (!probed && head.size() == kHeadBytes) {
        // A header larger than the bytes read so far: let the codec read what it needs.
        probed = gfx::probeImageFile(path);
    }
    if (!probed) {
        return unreadable(probed.error().describe());
    }
    record.pixelWidth = probed->uprightWidth();
    record.pixelHeight = probed->uprightHeight();
    const auto pixels = static_cast<std::uint64_t>(probed->pixelWidth) *
                        static_cast<std::uint64_t>(probed->pixelHeight);
    if (pixels > gfx::kDefaultMaxPixels) {
        return unreadable("it claims " + std::to_string(probed->pixelWidth) + " x " +
                          std::to_string(probed->pixelHeight) + " pixels, more than the cap");
    }
    const std::uint64_t tailStart =
        record.size > kPhotoIndexTailBytes ? record.size - kPhotoIndexTailBytes : 0;
    const auto tail = readAt(fd, tailStart, kPhotoIndexTailBytes);
    // Less than a bit for every 8 x 8 block is too little data for the picture it claims.
    const bool tooSmall = record.size * 512 < pixels;
    if (!tooSmall && endsWell(probed->format, tail)) {
        return record;
    }
    // Cut off, or followed by other data (a motion photo's video): decoding tells which.
    gfx::DecodeOptions options;
    options.minimumWidth = 1;
    options.minimumHeight = 1;
    const auto decoded = gfx::decodeImageFile(path, options);
    if (!decoded) {
        return unreadable(decoded.error().describe());
    }
    return record;
}

namespace {

template <class File> bool sameFile(const PhotoIndex::FileRecord& record, const File& file) {
    return record.device == file.device && record.inode == file.inode &&
           record.modificationNs == file.modificationNs && record.size == file.size;
}

bool captureOrder(const PhotoAsset& a, const PhotoAsset& b) {
    if (a.creationDate != b.creationDate) {
        return a.creationDate < b.creationDate;
    }
    return a.localIdentifier < b.localIdentifier;
}

/// The photo a readable record stands for.
PhotoAsset assetOfRecord(const PhotoIndex::FileRecord& record, const std::filesystem::path& path,
                         std::string identifier, bool editable) {
    PhotoAsset asset;
    asset.localIdentifier = std::move(identifier);
    asset.path = path;
    asset.mediaType = MediaType::Image;
    asset.modificationDate = dateOf(record.modificationNs);
    asset.creationDate = record.hasCaptureDate ? record.captureDate : asset.modificationDate;
    asset.hasCaptureDate = record.hasCaptureDate;
    asset.pixelWidth = record.pixelWidth;
    asset.pixelHeight = record.pixelHeight;
    asset.fileSize = record.size;
    asset.editable = editable;
    return asset;
}

/// A list of photos as a snapshot shares it. The main thread often holds the last reference to a
/// replaced list (its albums show it until they are told of the change); a large library's list
/// takes milliseconds to free, so it is freed on a worker.
std::shared_ptr<const std::vector<PhotoAsset>> shareAssets(std::vector<PhotoAsset> assets) {
    return base::makeSharedReleasedOffMainThread<const std::vector<PhotoAsset>>(std::move(assets));
}

/// An empty snapshot of `root`: the all-photos album and nothing in it. Freed off the main thread,
/// as its photo lists are.
std::shared_ptr<PhotoIndex::Snapshot> startSnapshot(const std::filesystem::path& root,
                                                    std::uint64_t ticket) {
    auto snapshot = base::makeSharedReleasedOffMainThread<PhotoIndex::Snapshot>();
    snapshot->ticket = ticket;
    snapshot->root = root;
    snapshot->allPhotos.localIdentifier = std::string(kAllPhotosCollectionId);
    snapshot->allPhotos.localizedTitle = base::localized("All Photos");
    snapshot->allPhotos.type = AssetCollectionType::SmartAlbum;
    snapshot->allPhotos.subtype = AssetCollectionSubtype::SmartAlbumUserLibrary;
    snapshot->allPhotos.canContainAssets = true;
    snapshot->allAssets = shareAssets({});
    return snapshot;
}

PhotoCollection folderAlbum(const std::string& name, const std::filesystem::path& folder) {
    PhotoCollection album;
    album.localIdentifier = name;
    album.localizedTitle = name;
    album.type = AssetCollectionType::Album;
    album.subtype = AssetCollectionSubtype::AlbumRegular;
    album.canContainAssets = true;
    album.folder = folder;
    return album;
}

/// Fills the identifier table and the all-photos album of a snapshot whose albums are set.
void finishSnapshot(PhotoIndex::Snapshot& snapshot, std::vector<PhotoAsset> all);

/// Files read by a walk before it first reports its progress.
constexpr std::size_t kPhotoIndexFirstProgress = 256;

/// A photo file found by the walk, before its record is known.
struct WalkedFile {
    std::string name;
    dev_t device;
    ino_t inode;
    std::int64_t modificationNs;
    std::uint64_t size;
    mode_t mode;
    /// The record of the file (reused or read), set before the photos are put together.
    const PhotoIndex::FileRecord* record = nullptr;
};

/// One folder of the walk: the library folder itself or an album.
struct WalkedFolder {
    std::filesystem::path path;
    /// The album's name; empty for the library folder.
    std::string album;
    std::vector<WalkedFile> files;

    /// A file's name relative to the library folder (the album's folders are not kept open).
    std::string relative(const WalkedFile& file) const {
        return album.empty() ? file.name : album + "/" + file.name;
    }
};

struct Builder {
    const PhotoIndex::Snapshot* previous;
    PhotoIndex::Snapshot& snapshot;
    const PhotoIndex::Progress& progress;
    /// The library folder, open.
    int libraryFd;
    std::vector<WalkedFolder> folders;
    std::size_t nextProgress = kPhotoIndexFirstProgress;

    /// Lists the photo files directly inside a folder (a second name of a file the folder
    /// already holds is left out).
    void listFolder(WalkedFolder& folder, int folderFd, const std::vector<std::string>& names) {
        std::set<DeviceInode> seenHere;
        for (const std::string& name : names) {
            if (isHidden(name) || !PhotoIndex::isPhotoFileName(name)) {
                continue;
            }
            struct stat info {};
            if (::fstatat(folderFd, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
                continue;
            }
            if (!seenHere.insert({info.st_dev, info.st_ino}).second) {
                continue; // a second name for a file this album already holds
            }
            folder.files.push_back({name, info.st_dev, info.st_ino, modificationNs(info),
                                    static_cast<std::uint64_t>(info.st_size), info.st_mode});
        }
    }

    /// Finds every listed file's record: the previous one when the file did not change, else
    /// read from its header. Files are read newest first (by modification time, which a
    /// camera's photo shares with its capture date), so that the partial results of a first
    /// walk show the top of the roll at once and only add older photos below it.
    void readRecords() {
        struct Pending {
            WalkedFolder* folder;
            WalkedFile* file;
        };
        std::vector<Pending> unread;
        for (WalkedFolder& folder : folders) {
            for (WalkedFile& file : folder.files) {
                std::string pathText = (folder.path / file.name).string();
                if (previous != nullptr) {
                    const auto found = previous->records.find(pathText);
                    if (found != previous->records.end() && sameFile(found->second, file)) {
                        file.record = &snapshot.records.emplace(std::move(pathText), found->second)
                                           .first->second;
                        continue;
                    }
                }
                unread.push_back({&folder, &file});
            }
        }
        std::stable_sort(unread.begin(), unread.end(), [](const Pending& a, const Pending& b) {
            return a.file->modificationNs > b.file->modificationNs;
        });
        for (const Pending& pending : unread) {
            WalkedFile& file = *pending.file;
            const std::filesystem::path path = pending.folder->path / file.name;
            ++snapshot.filesRead;
            PhotoIndex::FileRecord record;
            UniqueFd fd(::openat(libraryFd, pending.folder->relative(file).c_str(),
                                 O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            if (fd.valid()) {
                record = PhotoIndex::readRecord(fd.get(), path);
            } else {
                record.readable = false;
                record.problem = std::string("cannot open it: ") + std::strerror(errno);
            }
            // Whatever the file holds, it is judged again only when it changes.
            record.device = file.device;
            record.inode = file.inode;
            record.modificationNs = file.modificationNs;
            record.size = file.size;
            if (!record.readable) {
                base::Log::warning(kPhotoIndexLog,
                                   "leaving out " + path.string() + ": " + record.problem);
            }
            file.record = &snapshot.records.emplace(path.string(), std::move(record)).first->second;
            if (progress && snapshot.filesRead >= nextProgress) {
                nextProgress *= 2;
                progress(snapshot);
            }
        }
    }

    /// The photos of one folder, capture order; each photo new to the walk joins `all`.
    std::vector<PhotoAsset> assetsOf(const WalkedFolder& folder, std::set<DeviceInode>& seenInAll,
                                     std::vector<PhotoAsset>& all) const {
        std::vector<PhotoAsset> assets;
        for (const WalkedFile& file : folder.files) {
            if (file.record == nullptr || !file.record->readable) {
                continue;
            }
            std::string identifier = folder.relative(file);
            // Permissions are read every time: a change of mode does not touch the file's time.
            const bool editable = (file.mode & S_IWUSR) != 0 &&
                                  ::faccessat(libraryFd, identifier.c_str(), W_OK, 0) == 0;
            PhotoAsset asset = assetOfRecord(*file.record, folder.path / file.name,
                                             std::move(identifier), editable);
            if (seenInAll.insert({file.device, file.inode}).second) {
                all.push_back(asset);
            }
            assets.push_back(std::move(asset));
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
    const auto found = byIdentifier.find(localIdentifier);
    return found == byIdentifier.end() ? nullptr : found->second;
}

std::shared_ptr<const PhotoIndex::Snapshot> PhotoIndex::build(const std::filesystem::path& root,
                                                              const Snapshot* previous,
                                                              std::uint64_t ticket,
                                                              const Progress& progress) {
    auto snapshot = startSnapshot(root, ticket);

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

    const int libraryFd = rootFd.get();
    Builder builder{previous, *snapshot, progress, libraryFd, {}};
    std::set<DeviceInode> visitedFolders{{rootInfo.st_dev, rootInfo.st_ino}};

    // The library folder's own photos belong to the all-photos album only.
    builder.folders.push_back({root, {}, {}});
    builder.listFolder(builder.folders.back(), libraryFd, *rootNames);

    for (const std::string& name : *rootNames) {
        if (isHidden(name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(libraryFd, name.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        if (!visitedFolders.insert({info.st_dev, info.st_ino}).second) {
            base::Log::info(kPhotoIndexLog, "skipping " + (root / name).string() +
                                                ": the folder is already part of the library");
            continue;
        }
        const std::filesystem::path folder = root / name;
        UniqueFd folderFd(::openat(libraryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folderFd.valid()) {
            base::Log::warning(kPhotoIndexLog, "cannot open the album folder " + folder.string() +
                                                   ": " + std::strerror(errno));
            continue;
        }
        const auto names = listNames(folderFd.get(), folder);
        if (!names) {
            continue;
        }
        builder.folders.push_back({folder, name, {}});
        builder.listFolder(builder.folders.back(), folderFd.get(), *names);
        snapshot->albums.push_back(folderAlbum(name, folder));
        snapshot->folders.push_back(folder);
    }

    builder.readRecords();

    // Put together in the walk's order, so that a file with two names is taken under the
    // name the walk meets first.
    std::set<DeviceInode> seenInAll;
    std::vector<PhotoAsset> all;
    for (const WalkedFolder& folder : builder.folders) {
        auto assets = builder.assetsOf(folder, seenInAll, all);
        if (!folder.album.empty()) {
            snapshot->albumAssets.emplace(folder.album, shareAssets(std::move(assets)));
        }
    }

    finishSnapshot(*snapshot, std::move(all));
    return snapshot;
}

namespace {

void finishSnapshot(PhotoIndex::Snapshot& snapshot, std::vector<PhotoAsset> all) {
    std::sort(all.begin(), all.end(), captureOrder);
    snapshot.allAssets = shareAssets(std::move(all));
    // Pointers into the snapshot's own lists, which it shares and never changes: a large
    // library's photos are not copied again for the table.
    snapshot.byIdentifier.reserve(snapshot.allAssets->size());
    for (const auto& [id, assets] : snapshot.albumAssets) {
        for (const PhotoAsset& asset : *assets) {
            snapshot.byIdentifier.emplace(asset.localIdentifier, &asset);
        }
    }
    for (const PhotoAsset& asset : *snapshot.allAssets) {
        snapshot.byIdentifier.emplace(asset.localIdentifier, &asset);
    }
}

} // namespace

std::shared_ptr<const PhotoIndex::Snapshot> PhotoIndex::fromRecords(const Snapshot& kept,
                                                                    std::uint64_t ticket) {
    auto snapshot = startSnapshot(kept.root, ticket);
    snapshot->provisional = true;
    snapshot->rootReadable = true;
    snapshot->folders.push_back(kept.root);
    // In the walk's order (the library's own photos, then each album, by name), so that a file
    // with two names is taken under the name the walk takes.
    struct Entry {
        std::string album; // empty: the library folder itself
        std::string name;
        const FileRecord* record;
    };
    std::vector<Entry> entries;
    entries.reserve(kept.records.size());
    // The walk names each file "root/name" or "root/album/name": split as text (parsing a path
    // per file costs a large library a good part of its first screen).
    std::string rootPrefix = kept.root.string();
    if (rootPrefix.empty() || rootPrefix.back() != '/') {
        rootPrefix += '/';
    }
    for (const auto& [pathText, record] : kept.records) {
        if (!pathText.starts_with(rootPrefix)) {
            continue;
        }
        const std::string_view inside = std::string_view(pathText).substr(rootPrefix.size());
        const auto slash = inside.find('/');
        const std::string_view album =
            slash == std::string_view::npos ? std::string_view() : inside.substr(0, slash);
        const std::string_view name =
            slash == std::string_view::npos ? inside : inside.substr(slash + 1);
        if (name.empty() || name.find('/') != std::string_view::npos ||
            (slash != std::string_view::npos && album.empty())) {
            continue; // not a place the walk looks into
        }
        entries.push_back({std::string(album), std::string(name), &record});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.album != b.album ? a.album < b.album : a.name < b.name;
    });
    std::map<std::string, std::vector<PhotoAsset>, std::less<>> byAlbum;
    std::map<std::string, std::set<DeviceInode>, std::less<>> seenInAlbum;
    std::vector<PhotoAsset> all;
    std::set<DeviceInode> seenInAll;
    for (const Entry& entry : entries) {
        const FileRecord& record = *entry.record;
        const std::string& album = entry.album;
        const bool loose = album.empty();
        const std::string& name = entry.name;
        const std::filesystem::path path = loose ? kept.root / name : kept.root / album / name;
        auto& assets = byAlbum[album]; // an album of unreadable files is still an album
        if (!record.readable || !seenInAlbum[album].insert({record.device, record.inode}).second) {
            continue;
        }
        // Whether the file may be written is found by the walk; until then it is taken to be
        // (a person's own photos are), so the walk reports only the files that are not.
        PhotoAsset asset = assetOfRecord(record, path, loose ? name : album + "/" + name, true);
        if (seenInAll.insert({record.device, record.inode}).second) {
            all.push_back(asset);
        }
        if (!loose) {
            assets.push_back(std::move(asset));
        }
    }
    for (auto& [name, assets] : byAlbum) {
        if (name.empty()) {
            continue;
        }
        std::sort(assets.begin(), assets.end(), captureOrder);
        snapshot->albums.push_back(folderAlbum(name, kept.root / name));
        snapshot->folders.push_back(kept.root / name);
        snapshot->albumAssets.emplace(name, shareAssets(std::move(assets)));
    }
    finishSnapshot(*snapshot, std::move(all));
    return snapshot;
}

// --- Kept records ---------------------------------------------------------------------------

namespace {

/// Version line of the kept records; a file of another version is ignored.
constexpr std::string_view kPhotoIndexMagic = "tessivane photo index 1\n";
/// No kept file larger than this is read (some 3 million photos).
constexpr std::uint64_t kPhotoIndexMaxKeptBytes = 512ull * 1024 * 1024;

class KeptWriter {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
    }
    template <class T> void value(T v) { bytes(&v, sizeof v); }
    void text(std::string_view s) {
        value<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    std::vector<std::uint8_t>& out() { return m_out; }

private:
    std::vector<std::uint8_t> m_out;
};

class KeptReader {
public:
    explicit KeptReader(std::span<const std::uint8_t> data) : m_data(data) {}
    bool bytes(void* out, std::size_t size) {
        if (m_data.size() - m_at < size) {
            m_failed = true;
            return false;
        }
        std::memcpy(out, m_data.data() + m_at, size);
        m_at += size;
        return true;
    }
    template <class T> T value() {
        T v{};
        bytes(&v, sizeof v);
        return v;
    }
    std::string text() {
        const auto size = value<std::uint32_t>();
        if (m_failed || m_data.size() - m_at < size) {
            m_failed = true;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(m_data.data() + m_at), size);
        m_at += size;
        return s;
    }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_data.size(); }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
    bool m_failed = false;
};

} // namespace

std::error_code PhotoIndex::save(const Snapshot& snapshot, const std::filesystem::path& file) {
    KeptWriter writer;
    writer.bytes(kPhotoIndexMagic.data(), kPhotoIndexMagic.size());
    writer.text(snapshot.root.string());
    writer.value<std::uint64_t>(snapshot.records.size());
    for (const auto& [path, record] : snapshot.records) {
        writer.text(path);
        writer.value<std::uint64_t>(record.device);
        writer.value<std::uint64_t>(record.inode);
        writer.value<std::int64_t>(record.modificationNs);
        writer.value<std::uint64_t>(record.size);
        writer.value<double>(record.captureDate.secondsSince1970);
        writer.value<std::uint8_t>(record.hasCaptureDate ? 1 : 0);
        writer.value<std::int32_t>(record.pixelWidth);
        writer.value<std::int32_t>(record.pixelHeight);
        writer.value<std::uint8_t>(record.readable ? 1 : 0);
        writer.text(record.problem);
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (!error) {
        error = base::Files::writeAtomically(file, std::span<const std::uint8_t>(writer.out()));
    }
    if (error) {
        base::Log::info(kPhotoIndexLog,
                        "the photo index is not kept in " + file.string() + ": " + error.message());
    }
    return error;
}

std::optional<PhotoIndex::Snapshot> PhotoIndex::loadRecords(const std::filesystem::path& file,
                                                            const std::filesystem::path& root) {
    auto data = base::Files::readFile(file, kPhotoIndexMaxKeptBytes);
    if (!data) {
        return std::nullopt; // none kept yet
    }
    KeptReader reader(*data);
    std::string magic(kPhotoIndexMagic.size(), '\0');
    if (!reader.bytes(magic.data(), magic.size()) || magic != kPhotoIndexMagic ||
        reader.text() != root.string()) {
        return std::nullopt;
    }
    Snapshot snapshot;
    snapshot.root = root;
    const auto count = reader.value<std::uint64_t>();
    for (std::uint64_t i = 0; i < count && !reader.failed(); ++i) {
        std::string path = reader.text();
        FileRecord record;
        record.device = static_cast<dev_t>(reader.value<std::uint64_t>());
        record.inode = static_cast<ino_t>(reader.value<std::uint64_t>());
        record.modificationNs = reader.value<std::int64_t>();
        record.size = reader.value<std::uint64_t>();
        record.captureDate = base::Date(reader.value<double>());
        record.hasCaptureDate = reader.value<std::uint8_t>() != 0;
        record.pixelWidth = reader.value<std::int32_t>();
        record.pixelHeight = reader.value<std::int32_t>();
        record.readable = reader.value<std::uint8_t>() != 0;
        record.problem = reader.text();
        snapshot.records.emplace(std::move(path), std::move(record));
    }
    if (reader.failed() || !reader.atEnd()) {
        base::Log::info(kPhotoIndexLog, "the kept photo index " + file.string() +
                                            " is damaged: the library is read again");
        return std::nullopt;
    }
    return snapshot;
}

PhotoChange PhotoIndex::difference(const Snapshot* before, const Snapshot& after) {
    PhotoChange change;
    if (before == nullptr) {
        for (const auto& [id, asset] : after.byIdentifier) {
            change.insertedAssetIds.emplace_back(id);
        }
        change.albumsChanged = !after.albums.empty();
    } else {
        for (const auto& [id, asset] : after.byIdentifier) {
            const PhotoAsset* old = before->asset(id);
            if (old == nullptr) {
                change.insertedAssetIds.emplace_back(id);
            } else if (old->modificationDate != asset->modificationDate ||
                       old->fileSize != asset->fileSize ||
                       old->creationDate != asset->creationDate ||
                       old->editable != asset->editable) {
                change.changedAssetIds.emplace_back(id);
            }
        }
        for (const auto& [id, asset] : before->byIdentifier) {
            if (after.asset(id) == nullptr) {
                change.removedAssetIds.emplace_back(id);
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
