#pragma once

// What the content-file downloader needs of an item (a filter, an artwork), its download states,
// the extended attribute that ties a downloaded file to the remote file it came from, and the
// checks every content list entry goes through.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

/// Item states.
enum TSNItemState : unsigned {
    TSNItemStateUnset = 0,
    TSNItemStateAvailable = 1,
    TSNItemStateDownloading = 2,
    TSNItemStateFailed = 3,
};

/// The tag on each downloaded content file: the item's remoteFileHash, UTF-8, no terminator.
inline constexpr std::string_view kTSNRemoteFileHashAttribute = "com.vexora.tsn.remote.file.hash";

class TSNDownloadableItem {
public:
    virtual ~TSNDownloadableItem() = default;

    /// Identity in the content list; items are equal when their ids are.
    virtual std::uint64_t id() const = 0;
    virtual const std::string& remoteURL() const = 0;
    /// Where the downloaded file lives (the provider's folder, named by id).
    virtual std::filesystem::path localURL() const = 0;
    virtual unsigned itemState() const = 0;
    virtual void setItemState(unsigned state) = 0;
    /// Identity of the remote file: the path part of remoteURL.
    virtual std::string remoteFileHash() const = 0;
    /// The largest file of this kind that its reader takes: a larger download is refused
    /// before it is tagged as current (it could never be used and would never be fetched again).
    virtual std::size_t maxFileBytes() const = 0;
};

/// Whether the file at `file` is the version `remoteFileHash` names: it exists and carries the
/// tag with exactly those bytes. A file without the tag is never current.
bool tsn_isFileCurrent(const std::filesystem::path& file, std::string_view remoteFileHash);

/// A content list id: an integer from 1 to 2^31 - 1. Anything else (missing, 0, larger,
/// negative, fractional, not a number) is nullopt.
std::optional<std::uint64_t> tsn_contentItemId(const nlohmann::json& entry);

/// A content file address: https (or http to loopback where tests allow it), parseable, with a
/// path. nullopt otherwise.
std::optional<std::string> tsn_contentItemURL(const nlohmann::json& entry);
