#pragma once

// The messages client's common cache: checked banner pictures kept in a folder of the caches
// folder ("NQ3Caches"), one file per picture named by the SHA-256 of its address. Files appear
// whole (written atomically) and are checked again by the reader. Beside the files it keeps the
// decoded pictures of the latest session, each with the digest of the bytes it came from, so
// that the next session uses them again instead of decoding its unchanged files once more, and
// the addresses of the pictures that were refused for what they are (over a cap, not a picture,
// undecodable), so that the next session neither asks for nor decodes them again: a changed
// picture comes under a new address (a kept picture is never asked for again either). What is
// remembered of a refusal lasts as long as the client, not across launches. Used on the
// client's general queue only.

#include "platform/base/Bytes.h"
#include "platform/gfx/Image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class NQ3Cache {
public:
    /// At most this many bytes are kept in all; preparation removes the oldest files beyond it.
    static constexpr std::uint64_t kMaxTotalBytes = 64ull * 1024 * 1024;

    NQ3Cache(std::string name, std::filesystem::path cachesFolder);

    /// Makes the folder and trims it to kMaxTotalBytes (oldest first). Once, at the client's start.
    void prepare();
    /// The bytes kept for `key`, if any and at most `maxBytes`.
    std::optional<base::Bytes> read(const std::string& key, std::size_t maxBytes) const;
    /// Keeps `bytes` for `key`; false (logged) when the file cannot be written.
    bool write(const std::string& key, const base::Bytes& bytes) const;
    /// Removes what is kept for `key` (a file that failed its checks).
    void remove(const std::string& key) const;
    /// Removes every file and decoded picture (the reset).
    void clear();

    /// The picture decoded from the bytes of SHA-256 `digest` kept for `key`, if any.
    std::optional<gfx::Image> decodedPicture(const std::string& key,
                                             const std::string& digest) const;
    void keepDecodedPicture(const std::string& key, std::string digest, gfx::Image picture);
    /// Remembers that the picture at `key` was refused, and what it is charged to a session's
    /// pixel budget.
    void rememberRefusal(const std::string& key, std::uint64_t chargedPixels);
    /// The charge of the picture refused at `key`, if it was.
    std::optional<std::uint64_t> refusal(const std::string& key) const;
    /// Lets go of the decoded pictures and refusals of every key but `keys`.
    void keepOnly(const std::vector<std::string>& keys);
    std::size_t decodedPictureCount() const { return m_decoded.size(); }

    const std::string& name() const { return m_name; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path fileFor(const std::string& key) const;

    std::string m_name;
    std::filesystem::path m_folder;
    struct Decoded {
        std::string digest;
        gfx::Image picture;
    };
    std::map<std::string, Decoded> m_decoded;
    std::map<std::string, std::uint64_t> m_refused;
};
