/*
 * Serves a banner wall's documents, files and service calls from a loopback server, recording each
 * request and optionally failing any path. The constructor builds sample documents and pictures,
 * installs one handler per route, then starts the server; setters swap documents, files, faults
 * and the country header while the server runs. Every handler first goes through `begin`, which
 * records the path, runs the observer and applies any matching fault; otherwise documents go
 * through `answer`, which applies the date check. A single mutex guards all shared state, and
 * values are copied out under it so that work outside the lock sees a consistent snapshot.
 */
#pragma once

// A banner-wall service on a loopback port, for the wall's tests, its benchmark and the
// scripts/wall-service tool. It speaks the wall's wire format:
//
//   POST /api                                    service calls (decrypted and checked)
//   GET  /kitegrids/live/<sdk>/<COUNTRY>.data    the banners page: a zip whose last entry is
//                                                the Base64 of the encrypted wall information
//   GET  /about/<sdk>/<lang>/<ver>/<COUNTRY>.json the help page (plain JSON)
//   GET  /files/<name>, /pictures/<name>         page files and banner pictures
//
// Every document carries "Last-Modified"; a request whose "If-Modified-Since" is not earlier
// gets 304. Any path can be made to fail (`setFault`): a status, a gate the answer waits at (a
// slow answer), a truncated body, a replacement body, or a redirect. All pictures and pages are our own
// making (`makePicture`, `samplePages`).

#include "platform/base/Dates.h"
#include "platform/base/Json.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageCodec.h"
#include "promotion/wall/KGCipher.h"
#include "tests/support/LoopbackServer.h"

#include <zip.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wallservice {

// The application code the service expects in the SDK path segment and in the KGAPPLICATIONCODE
// header; anything else gets 404 or 400.
inline constexpr const char* kSDKKey = "test-sdk-key";
// The key for page documents and POST bodies; the handlers always use this one, so a page made
// with another key will not be accepted by a client that uses this key.
inline constexpr const char* kAESKey = "0123456789abcdef";

/// A zip archive in memory with the entries in order.
inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Keeps the buffer source alive after `zip_close`, which would otherwise free it; the finished
    // archive is read back out of it below.
    zip_source_keep(source);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        // The buffer is not copied (free flag 0), so `content` must outlive `zip_close`, which is
        // what actually writes the entries; `entries` is held by the caller until then.
        zip_source_t* entry = zip_source_buffer(archive, content.data(), content.size(), 0);
        // With ZIP_FL_OVERWRITE, a repeated name replaces the earlier entry instead of failing.
        zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    // Writes the archive into `source`; the bytes exist only after this call.
    zip_close(archive);
    std::string bytes;
    if (zip_source_open(source) == 0) {
        // Seeking to the end and telling gives the archive's size; a negative result is clamped to
        // an empty string below.
        zip_source_seek(source, 0, SEEK_END);
        const auto size = zip_source_tell(source);
        zip_source_seek(source, 0, SEEK_SET);
        bytes.resize(static_cast<std::size_t>(std::max<zip_int64_t>(0, size)));
        if (!bytes.empty()) {
            zip_source_read(source, bytes.data(), bytes.size());
        }
        zip_source_close(source);
    }
    zip_source_free(source);
    zip_error_fini(&error);
    return bytes;
}

/// The Base64 text of the encrypted document (what the last entry of a page archive holds).
inline std::string encryptDocument(const nlohmann::json& document, const char* key = kAESKey) {
    // Yields an empty string when encoding fails, so the archive still builds and a client sees an
    // empty last entry.
    return kgEncodeEncryptedJSON(document, key).value_or("");
}

/// A page archive: some decoy entries, then the document.
inline std::string makePageArchive(const nlohmann::json& document, const char* key = kAESKey) {
    // The document is the last entry, after a decoy, so a reader that takes the first entry gets
    // the wrong one.
    return makeZip({{"readme.txt", "wall"}, {"page", encryptDocument(document, key)}});
}

/// A PNG picture of our own: a vertical gradient between two colours with a lighter band.
inline std::string makePicture(int width, int height, std::uint32_t top, std::uint32_t bottom) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Position from 0 at the top row to 1 at the bottom; a one-row picture uses the top colour
        // only.
        const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
        for (int x = 0; x < width; ++x) {
            auto* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Shifts 16, 8 and 0 pick red, green and blue out of a 0xRRGGBB value.
                const int shift = 16 - 8 * c;
                const double a = (top >> shift) & 0xFF;
                const double b = (bottom >> shift) & 0xFF;
                double value = a + (b - a) * t;
                // For height 426 the band is rows 143 to 183 (142 < y < 142 + 42); each channel
                // there moves halfway to 255.
                if (y > height / 3 && y < height / 3 + height / 10) {
                    value = value + (255 - value) * 0.5;
                }
                pixel[c] = static_cast<std::uint8_t>(value);
            }
            pixel[3] = 255;
        }
    }
    const auto image = gfx::Image::fromRGBA8(
        rgba, width, height, static_cast<std::size_t>(width) * 4, gfx::AlphaMode::Straight);
    const auto png = gfx::encodePng(image);
    // An encoding failure yields an empty string, which a file route then serves as an empty body.
    return png ? std::string(png->begin(), png->end()) : std::string();
}

/// CRC-32 as PNG chunks carry it.
inline std::uint32_t pngCrc(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The reflected CRC-32 step: the mask is all ones when the low bit is set, so the
            // polynomial is XORed in only then, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

/// A PNG header claiming an enormous picture (a pixel bomb): valid signature and IHDR chunk.
inline std::string makePixelBombHeader() {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr("IHDR", 4);
    const auto put32 = [](std::string& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    // Width and height are each 100000, big-endian as PNG stores them, so the claimed picture has
    // ten billion pixels.
    put32(ihdr, 100000);
    put32(ihdr, 100000);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // Chunk length 13 counts only the data (4 + 4 + 5 bytes), not the type.
    put32(png, 13);
    png += ihdr;
    // The CRC covers the chunk type and data, which is why `ihdr` starts with the type.
    put32(png, pngCrc(ihdr));
    // Zero padding after the chunk; no image data follows, so only the header's claimed size is
    // tested.
    return png + std::string(64, '\0');
}

/// How an answer fails.
struct Fault {
    // Zero means no status of its own; on its own a nonzero status answers with a small HTML
    // failure body.
    int status = 0;
    /// The answer waits here until the gate opens (a slow answer).
    std::shared_ptr<testsupport::Gate> gate;
    /// Announce more than is sent, then drop the connection.
    bool truncate = false;
    /// Replaces the body (with status 200 unless `status` is set).
    std::optional<std::string> body;
    /// Answers 302 to this address.
    std::string location;

    // Each factory sets one field; fields can also be combined, and `begin` applies them in the
    // order gate, redirect, truncate, body, status.
    static Fault withStatus(int code) {
        Fault fault;
        fault.status = code;
        return fault;
    }
    static Fault slow(std::shared_ptr<testsupport::Gate> waitFor) {
        Fault fault;
        fault.gate = std::move(waitFor);
        return fault;
    }
    static Fault truncated() {
        Fault fault;
        fault.truncate = true;
        return fault;
    }
    static Fault redirect(std::string to) {
        Fault fault;
        fault.location = std::move(to);
        return fault;
    }
    static Fault replacing(std::string bytes, int code = 0) {
        Fault fault;
        fault.body = std::move(bytes);
        fault.status = code;
        return fault;
    }
};

// One POST /api request as received, kept even when it could not be decrypted or came with a wrong
// code.
struct Call {
    std::string method;
    std::string applicationCode;
    nlohmann::json body;
    bool decrypted = false;
};

class WallService {
public:
    /// The sample documents: a banners page of `slots` slots with `bannersPerSlot` banners each
    /// (pictures at /pictures/<slot>-<banner>.png), and a help page with three files.
    WallService(int slots = 2, int bannersPerSlot = 3,
                testsupport::LoopbackServer::KeepAlive keepAlive =
                    testsupport::LoopbackServer::KeepAlive::Off,
                int port = 0)
        : m_server(keepAlive, port) {
        // A fixed publication date so that answers are repeatable; `touch` moves it forward.
        m_lastModified = base::Date(1'780'000'000);
        m_banners = sampleBannersDocument(slots, bannersPerSlot);
        m_help = sampleHelpDocument();
        for (int slot = 0; slot < slots; ++slot) {
            for (int banner = 0; banner < bannersPerSlot; ++banner) {
                // Example: slot 1, banner 2 gives (7 + 6) % 12 = 1, so top 0x2A4040 and bottom
                // 0x8098B0; with the highest hue, 11, no channel overflows into the next.
                const auto hue = static_cast<std::uint32_t>((slot * 7 + banner * 3) % 12);
                m_files["/pictures/" + std::to_string(slot) + "-" + std::to_string(banner) +
                        ".png"] =
                    makePicture(240, 426, 0x203040 + hue * 0x0A1000, 0x80A0C0 - hue * 0x000810);
            }
        }
        m_files["/files/style.css"] =
            "body { background: #223344; color: white; font-family: sans-serif; }";
        m_files["/files/logo.png"] = makePicture(64, 64, 0xE05030, 0xF0C040);
        m_files["/files/notes.txt"] = "Made for the wall's help page.";
        // Routes are installed before the server starts, so no request can arrive without a
        // handler.
        install();
        m_server.start();
    }

    // Stops the server first, so no handler, all of which use `this`, runs while the members are
    // being destroyed.
    ~WallService() { m_server.stop(); }

    std::string base() const { return m_server.url("/"); }
    std::string apiURL() const { return m_server.url("/api"); }
    int port() const { return m_server.port(); }

    /// `pictureQuery` is appended to every picture address (new addresses, same pictures).
    nlohmann::json sampleBannersDocument(int slots, int bannersPerSlot,
                                         const std::string& pictureQuery = "") const {
        nlohmann::json list = nlohmann::json::array();
        for (int slot = 0; slot < slots; ++slot) {
            nlohmann::json banners = nlohmann::json::array();
            for (int banner = 0; banner < bannersPerSlot; ++banner) {
                // Example: slot 0, banner 2 gives "0-2", the picture "/pictures/0-2.png" plus
                // `pictureQuery`.
                const auto id = std::to_string(slot) + "-" + std::to_string(banner);
                banners.push_back(
                    {{"banner_id", "banner-" + id},
                     {"type", "premium"},
                     {"name", "Sample app " + id},
                     {"description", "A sample application of our own making"},
                     {"app_schema", "sampleapp" + id},
                     {"app_url", "https://itunes.apple.com/app/sample/id10000" + id.substr(0, 1)},
                     {"images_set",
                      {{"240x426", m_server.url("/pictures/" + id + ".png" + pictureQuery)}}}});
            }
            list.push_back({{"publisher", "Vexora"},
                            {"type", "regular"},
                            {"banners", {{"en", {{"premium", banners}}}}}});
        }
        // `slots` is the list built above, one entry for each slot in order.
        return {
            {"pageNumber", "1"},
            {"publisher", "Vexora"},
            {"hideInstalledApplications", 1},
            {"badgesDelay", 0},
            {"badgesInterval", 1},
            {"badgesDeniedCountries", nlohmann::json::array()},
            {"allBadges",
             {{"first",
               {{"activation_date", "2026-01-01"}, {"countries", {"WW"}}, {"type", "include"}}}}},
            {"affiliates", {{"WW", {{"partner_marker", "at=sample"}}}}},
            {"slots", {{"premium_with_filters", list}}}};
    }

    nlohmann::json sampleHelpDocument() const {
        return {{"html", "<html><head><link rel=\"stylesheet\" href=\"" +
                             m_server.url("/files/style.css") + "\"></head><body><img src=\"" +
                             m_server.url("/files/logo.png") +
                             "\"><h1>Help</h1><p>Our other applications.</p></body></html>"},
                {"files",
                 {m_server.url("/files/style.css"), m_server.url("/files/logo.png"),
                  m_server.url("/files/notes.txt")}}};
    }

    void setBannersDocument(nlohmann::json document) {
        std::lock_guard lock(m_mutex);
        m_banners = std::move(document);
    }
    void setHelpDocument(nlohmann::json document) {
        std::lock_guard lock(m_mutex);
        m_help = std::move(document);
    }
    /// A new publication date: documents are answered again instead of 304.
    void touch(double seconds = 60) {
        std::lock_guard lock(m_mutex);
        // Later dates make an earlier If-Modified-Since older than the new date, so `answer` sends
        // full documents again.
        m_lastModified = base::Date(m_lastModified.secondsSince1970 + seconds);
    }
    void setFile(const std::string& path, std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_files[path] = std::move(bytes);
    }
    /// Makes every answer of a path (exact, or any path starting with it when it ends in '*')
    /// fail; an empty Fault removes it.
    void setFault(const std::string& path, std::optional<Fault> fault) {
        std::lock_guard lock(m_mutex);
        if (fault) {
            // Replaces any fault already set for the same pattern.
            m_faults[path] = *fault;
        } else {
            m_faults.erase(path);
        }
    }
    void setCountryHeader(std::string country) {
        std::lock_guard lock(m_mutex);
        m_country = std::move(country);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(m_mutex);
        // A copy, so the caller may read it while server threads keep appending.
        return m_calls;
    }
    /// Request paths in the order received.
    std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::size_t requestCount(const std::string& prefix) const {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const auto& path : m_requests) {
            // A plain prefix test: "/pictures/" counts every picture request, including any with a
            // query in a client's address.
            count += path.starts_with(prefix) ? 1 : 0;
        }
        return count;
    }
    void clearRecords() {
        std::lock_guard lock(m_mutex);
        // Faults, documents and the observer stay as they are.
        m_calls.clear();
        m_requests.clear();
    }
    /// Called (on a server thread) for every request, before it is answered.
    void setObserver(std::function<void(const std::string& path)> observer) {
        std::lock_guard lock(m_mutex);
        m_observer = std::move(observer);
    }

private:
    std::optional<Fault> faultFor(const std::string& path) const {
        // Patterns are visited in map order and the first match wins, so of two matching patterns
        // the one sorting first applies.
        for (const auto& [pattern, fault] : m_faults) {
            if (pattern == path || (pattern.ends_with('*') &&
                                    path.starts_with(pattern.substr(0, pattern.size() - 1)))) {
                return fault;
            }
        }
        return std::nullopt;
    }

    /// Records the request; true when a fault answered it.
    bool begin(const httplib::Request& request, httplib::Response& response) {
        // Copied out of the lock so that the observer, a gate wait or a fault never runs while the
        // mutex is held; an observer may therefore call back into the service.
        std::optional<Fault> fault;
        std::function<void(const std::string&)> observer;
        base::Date lastModified;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.path);
            fault = faultFor(request.path);
            observer = m_observer;
            lastModified = m_lastModified;
            if (!m_country.empty()) {
                // Set before the fault is applied, so faulted answers carry it too.
                response.set_header("KGIPCOUNTRYCODE", m_country);
            }
        }
        if (observer) {
            observer(request.path);
        }
        // Called after the request is recorded and before any fault is applied.
        testsupport::wakeMainLoop();
        if (!fault) {
            return false;
        }
        if (fault->gate) {
            // Blocks this server thread until the test opens the gate, then the rest of the fault
            // still applies.
            fault->gate->wait();
        }
        if (!fault->location.empty()) {
            response.status = 302;
            response.set_header("Location", fault->location);
            response.set_content("moved", "text/plain");
            return true;
        }
        if (fault->truncate) {
            const std::string body(1000, 'x');
            // Announces 4000 bytes but writes only the first 1000; returning false on the next
            // call ends the connection before the rest.
            response.set_content_provider(body.size() * 4, "application/octet-stream",
                                          [body](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  return false;
                                              }
                                              sink.write(body.data(), body.size());
                                              return true;
                                          });
            return true;
        }
        if (fault->body) {
            response.status = fault->status != 0 ? fault->status : 200;
            response.set_content(*fault->body, "application/octet-stream");
            // A replacing body carries the current date but is never answered with 304.
            response.set_header("Last-Modified", base::formatHttpDate(lastModified));
            return true;
        }
        if (fault->status != 0) {
            response.status = fault->status;
            response.set_content("<html>failure</html>", "text/html");
            return true;
        }
        // A fault with nothing set besides a gate falls through to the normal answer after the
        // wait.
        return false;
    }

    /// Answers a document with its date, or 304.
    void answer(const httplib::Request& request, httplib::Response& response,
                const std::string& body, const char* type) {
        base::Date modified;
        {
            std::lock_guard lock(m_mutex);
            modified = m_lastModified;
        }
        const auto since = base::parseHttpDate(request.get_header_value("If-Modified-Since"));
        // A missing or unreadable header gives no date and so a full answer; an equal or later
        // date gives 304 with no body.
        if (since && !(*since < modified)) {
            response.status = 304;
            return;
        }
        response.set_header("Last-Modified", base::formatHttpDate(modified));
        response.set_content(body, type);
    }

    void install() {
        auto& http = m_server.server();
        http.Post("/api", [this](const httplib::Request& request, httplib::Response& response) {
            if (begin(request, response)) {
                return;
            }
            Call call;
            call.applicationCode = request.get_header_value("KGAPPLICATIONCODE");
            // The call is recorded whether or not decryption succeeded, so tests can check what a
            // rejected call contained.
            auto document = kgDecodeEncryptedJSON(request.body, kAESKey);
            // `decrypted` is true only if the body decodes as encrypted JSON with the fixed key.
            call.decrypted = document.hasValue();
            if (document) {
                call.body = *document;
                call.method = base::Json::getString(*document, "method").value_or("");
            }
            {
                std::lock_guard lock(m_mutex);
                m_calls.push_back(call);
            }
            testsupport::wakeMainLoop();
            // 400 for an undecryptable body or a wrong application code; both cases are still
            // recorded above.
            if (!call.decrypted || call.applicationCode != kSDKKey) {
                response.status = 400;
                return;
            }
            response.set_content("{\"status\":\"ok\"}", "application/json");
        });
        http.Get(R"(/kitegrids/live/([^/]+)/([^/]+)\.data)", [this](const httplib::Request& request,
                                                                    httplib::Response& response) {
            if (begin(request, response)) {
                return;
            }
            // The first capture is the SDK segment; the country segment is matched but the same
            // document is served for every country.
            if (request.matches[1] != kSDKKey) {
                response.status = 404;
                return;
            }
            nlohmann::json document;
            {
                std::lock_guard lock(m_mutex);
                document = m_banners;
            }
            // The archive is rebuilt and re-encrypted for each request from the current document.
            answer(request, response, makePageArchive(document), "application/octet-stream");
        });
        // Only the SDK segment is checked; language and version can be anything.
        http.Get(R"(/about/([^/]+)/.*\.json)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     if (begin(request, response)) {
                         return;
                     }
                     if (request.matches[1] != kSDKKey) {
                         response.status = 404;
                         return;
                     }
                     nlohmann::json document;
                     {
                         std::lock_guard lock(m_mutex);
                         document = m_help;
                     }
                     answer(request, response, base::Json::dump(document), "application/json");
                 });
        http.Get(R"(/(files|pictures)/.*)", [this](const httplib::Request& request,
                                                   httplib::Response& response) {
            if (begin(request, response)) {
                return;
            }
            std::optional<std::string> bytes;
            {
                std::lock_guard lock(m_mutex);
                // Lookup by the exact path, so an unknown name gives 404.
                if (const auto found = m_files.find(request.path); found != m_files.end()) {
                    bytes = found->second;
                }
            }
            if (!bytes) {
                response.status = 404;
                return;
            }
            answer(request, response, *bytes, "application/octet-stream");
        });
    }

    // Declared first so that it exists before the constructor body builds addresses from it, and
    // destroyed after the other members.
    testsupport::LoopbackServer m_server;
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    base::Date m_lastModified;
    nlohmann::json m_banners;
    nlohmann::json m_help;
    std::map<std::string, std::string> m_files;
    std::map<std::string, Fault> m_faults;
    std::string m_country;
    std::vector<Call> m_calls;
    std::vector<std::string> m_requests;
    std::function<void(const std::string&)> m_observer;
};

} // namespace wallservice
