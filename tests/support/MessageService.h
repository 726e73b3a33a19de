#pragma once

// An in-app messages service on a loopback port, for the messages client's tests, its benchmark
// and the scripts/message-service tool. It speaks promotion/messages/PROTOCOL.md:
//
//   POST /frontend/session   the session (validity and spots)
//   POST /frontend/stats     statistics reports (recorded)
//   GET  /pictures/<name>    banner pictures
//
// Every request's SDK key and HMAC signature are checked (401 otherwise). Any path can be made to
// fail with a wallservice::Fault (a status, a replacement body, a truncated body, a gate the
// answer waits at). The pictures are our own making.

#include "platform/base/Json.h"
#include "promotion/messages/NQ3Config.h"
#include "promotion/messages/NQ3Request.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/WallService.h"

#include <png.h>

#include <map>
#include <random>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace messageservice {

/// `digits` random lower-case hexadecimal digits, in groups of `group` joined by "-" (0: one
/// group): each service makes its own keys, never the application's.
inline std::string randomHexKey(int digits, int group = 0) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string key;
    for (int index = 0; index < digits; ++index) {
        if (group > 0 && index > 0 && index % group == 0) {
            key += '-';
        }
        key += kHex[random() % 16];
    }
    return key;
}

/// A spot of the session answer.
inline nlohmann::json spot(const std::string& name, const std::string& kind,
                           const std::string& picture, const std::string& link = "") {
    return {{"name", name},       {"kind", kind}, {"picture", picture}, {"link", link},
            {"landscape", false}, {"width", 0},   {"height", 0},        {"hide_close", false}};
}

/// A banner picture: a gradient with a light frame.
inline std::string bannerPicture(int width, int height, std::uint32_t top = 0xff2d6cdf,
                                 std::uint32_t bottom = 0xff7a2ddf) {
    return wallservice::makePicture(width, height, top, bottom);
}

/// A PNG of one colour: a large picture in a small file (a 2828 x 2828 one is about 30 KB),
/// written quickly (no filters, fast compression).
inline std::string solidPicture(int width, int height, std::uint32_t rgb = 0x2d6cdf) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp writer, png_bytep data, png_size_t size) {
            static_cast<std::string*>(png_get_io_ptr(writer))
                ->append(reinterpret_cast<const char*>(data), size);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (std::size_t x = 0; x < row.size(); x += 3) {
        row[x] = static_cast<png_byte>(rgb >> 16);
        row[x + 1] = static_cast<png_byte>(rgb >> 8);
        row[x + 2] = static_cast<png_byte>(rgb);
    }
    for (int y = 0; y < height; ++y) {
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

class MessageService {
public:
    explicit MessageService(int port = 0)
        : m_server(testsupport::LoopbackServer::KeepAlive::Off, port) {
        m_spots = {spot("StartingAds", "ads", "pictures/start.png", "https://example.org/start"),
                   spot("AdsAfterSave", "custom", "pictures/save.png"),
                   spot("OnStart", "custom", "pictures/onstart.png")};
        m_spots[0]["ecpm"] = 2.5;
        m_pictures["/pictures/start.png"] = bannerPicture(300, 400);
        m_pictures["/pictures/save.png"] = bannerPicture(280, 200, 0xff1f9d55, 0xff0d4d2a);
        m_pictures["/pictures/onstart.png"] = bannerPicture(200, 200, 0xffdf8a2d, 0xffdf2d4d);
        install();
        m_server.start();
    }
    /// Stops serving before the records the handlers use go away.
    ~MessageService() { stop(); }
    /// Stops serving: a request from then on fails at once (a test's tear-down, so that an
    /// update it left running ends). The records stay.
    void stop() { m_server.stop(); }
    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    /// This service's keys: an SDK key (32 hexadecimal digits in groups of four) and a secret
    /// (16 digits), made for it.
    const std::string& sdkKey() const { return m_sdkKey; }
    const std::string& secretKey() const { return m_secretKey; }

    /// A configuration with this service's roots and keys.
    NQ3Config config(double timeout = 10.0) const {
        auto config = NQ3Config::configWithSDKKey(m_sdkKey, m_secretKey);
        config.setBaseContentURL(m_server.url("/"));
        config.setBaseServicesURL(m_server.url("/frontend"));
        config.setRequestTimeout(timeout);
        return config;
    }
    int port() const { return m_server.port(); }

    void setSpots(std::vector<nlohmann::json> spots) {
        std::lock_guard lock(m_mutex);
        m_spots = std::move(spots);
    }
    void setValidity(double seconds) {
        std::lock_guard lock(m_mutex);
        m_validity = seconds;
    }
    void setPicture(const std::string& path, std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_pictures[path] = std::move(bytes);
    }
    /// Points the spot `name` at a picture of its own at `path` ("pictures/..."), served with
    /// `bytes`: a picture under a new path, which no client has kept yet.
    void setSpotPicture(const std::string& name, const std::string& path, std::string bytes) {
        std::lock_guard lock(m_mutex);
        for (auto& spot : m_spots) {
            if (spot["name"] == name) {
                spot["picture"] = path;
            }
        }
        m_pictures["/" + path] = std::move(bytes);
    }
    void setFault(const std::string& path, std::optional<wallservice::Fault> fault) {
        std::lock_guard lock(m_mutex);
        if (fault) {
            m_faults[path] = std::move(*fault);
        } else {
            m_faults.erase(path);
        }
    }
    std::size_t count(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        std::size_t found = 0;
        for (const auto& request : m_requests) {
            found += request == path ? 1 : 0;
        }
        return found;
    }
    std::vector<nlohmann::json> statsEvents() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t refusedSignatures() const {
        std::lock_guard lock(m_mutex);
        return m_refused;
    }
    /// Whether any request carried the secret key in its headers or body.
    bool sawSecret() const {
        std::lock_guard lock(m_mutex);
        return m_sawSecret;
    }

private:
    bool begin(const httplib::Request& request, httplib::Response& response,
               const std::string& signedText) {
        std::optional<wallservice::Fault> fault;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.path);
            for (const auto& [name, value] : request.headers) {
                m_sawSecret = m_sawSecret || value.find(m_secretKey) != std::string::npos;
            }
            m_sawSecret = m_sawSecret || request.body.find(m_secretKey) != std::string::npos;
            if (const auto found = m_faults.find(request.path); found != m_faults.end()) {
                fault = found->second;
            }
        }
        testsupport::wakeMainLoop();
        const std::string expected = nq3Signature(m_secretKey, base::bytesFromString(signedText));
        if (request.get_header_value(kNQ3SDKKeyHeader) != m_sdkKey ||
            request.get_header_value(kNQ3SignatureHeader) != expected) {
            std::lock_guard lock(m_mutex);
            ++m_refused;
            response.status = 401;
            return true;
        }
        if (!fault) {
            return false;
        }
        if (fault->gate) {
            fault->gate->wait();
        }
        if (fault->truncate) {
            const std::string body = "{\"validity\": 3600, \"spots\": [";
            response.set_content_provider(body.size() * 8, "application/json",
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
            const bool html = fault->body->starts_with("<");
            response.set_content(*fault->body, html ? "text/html" : "application/json");
            return true;
        }
        if (fault->status != 0) {
            response.status = fault->status;
            response.set_content("<html>failure</html>", "text/html");
            return true;
        }
        return false;
    }

    void install() {
        auto& server = m_server.server();
        server.Post("/frontend/session",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        if (begin(request, response, request.body)) {
                            return;
                        }
                        nlohmann::json answer;
                        {
                            std::lock_guard lock(m_mutex);
                            answer = {{"validity", m_validity}, {"spots", m_spots}};
                        }
                        response.set_content(base::Json::dump(answer), "application/json");
                    });
        server.Post("/frontend/stats", [this](const httplib::Request& request,
                                              httplib::Response& response) {
            if (begin(request, response, request.body)) {
                return;
            }
            if (auto body = base::Json::parse(request.body); body && body->contains("events")) {
                std::lock_guard lock(m_mutex);
                for (const auto& event : (*body)["events"]) {
                    m_events.push_back(event);
                }
            }
            response.set_content("{}", "application/json");
        });
        server.Get(R"(/pictures/.*)",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       if (begin(request, response, request.path)) {
                           return;
                       }
                       std::lock_guard lock(m_mutex);
                       const auto found = m_pictures.find(request.path);
                       if (found == m_pictures.end()) {
                           response.status = 404;
                           return;
                       }
                       response.set_content(found->second, "image/png");
                   });
    }

    const std::string m_sdkKey = randomHexKey(32, 4);
    const std::string m_secretKey = randomHexKey(16);
    testsupport::LoopbackServer m_server;
    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_spots;
    double m_validity = 3600;
    std::map<std::string, std::string> m_pictures;
    std::map<std::string, wallservice::Fault> m_faults;
    std::vector<std::string> m_requests;
    std::vector<nlohmann::json> m_events;
    std::size_t m_refused = 0;
    bool m_sawSecret = false;
};

} // namespace messageservice
