/*
 * Runs libcurl HTTP GET transfers on one background thread. A Transfer wraps one easy handle:
 * configure sets its options, and static thunks pass libcurl's write, header and progress
 * callbacks to the virtual hooks. The header thunk also flags a garbled status line, which
 * responseStatus then reports as 0. TransferEngine::shared owns a multi handle and a thread
 * running run(); add and cancel only queue work under a mutex and wake that thread. Each round,
 * run moves queued transfers into its running map, performs them, and calls onFinished for each
 * transfer it finishes or cancels.
 */
#include "platform/net/TransferEngine.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace net::detail {
namespace {

constexpr std::string_view kTransferEngineLog = "net";

// curl_global_init must run before any easy or multi handle exists; the once-flag lets both the
// Transfer and TransferEngine constructors call this from any thread while the init runs a single
// time.
void initialiseCurlOnce() {
    static base::OnceFlag flag;
    base::callOnce(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Clamps to between 1 ms and one day before converting, so zero or a negative value gives 1 ms
// rather than 0, which libcurl reads as no timeout; e.g. 2.5 gives 2500 and -3 gives 1.
long milliseconds(double seconds) {
    return static_cast<long>(std::clamp(seconds, 0.001, 86400.0) * 1000.0);
}

// Guards the PEM text below: setTrustedCertificates writes it and configure reads it under this
// lock.
std::mutex& transferTrustMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& transferTrustedCertificates() {
    static std::string pem;
    return pem;
}

} // namespace

// Empty text leaves libcurl's default CA store in use; a non-empty value reaches only transfers
// configured after this call, not handles already configured.
void setTrustedCertificates(std::string pem) {
    std::lock_guard lock(transferTrustMutex());
    transferTrustedCertificates() = std::move(pem);
}

// m_easy stays null if curl_easy_init fails; configure then returns false before touching it.
Transfer::Transfer() {
    initialiseCurlOnce();
    m_easy = curl_easy_init();
}

Transfer::~Transfer() {
    if (m_easy != nullptr) {
        curl_easy_cleanup(m_easy);
    }
    // The header list is freed only after the easy handle that points to it is gone.
    if (m_headers != nullptr) {
        curl_slist_free_all(m_headers);
    }
}

// Every option is set even after one fails, and the outcome is collected in ok, so the caller gets
// a single false without knowing which option libcurl refused.
bool Transfer::configure(const std::string& url, const TransferOptions& options,
                         bool wantProgress) {
    if (m_easy == nullptr) {
        return false;
    }
    bool ok = true;
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L));
    // Plain http reaches the transfer only for loopback hosts while tests allow it
    // (Url::check); redirects must always lead to https.
    set(curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L));
    set(curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, options.maxRedirects));
    set(curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L));
    {
        // CURL_BLOB_COPY makes libcurl keep its own copy of the PEM, so the lock only needs to
        // cover this setopt and a later setTrustedCertificates leaves this handle unchanged.
        std::lock_guard lock(transferTrustMutex());
        if (const auto& pem = transferTrustedCertificates(); !pem.empty()) {
            curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
            set(curl_easy_setopt(m_easy, CURLOPT_CAINFO_BLOB, &blob));
        }
    }
    set(curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(options.connectTimeout)));
    set(curl_easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, milliseconds(options.totalTimeout)));
    // Zero or a negative limit turns the low-speed abort off; lowSpeedTime is rounded and clamped,
    // so 0.2 still gives 1 second and 30.0 gives 30.
    if (options.lowSpeedBytesPerSecond > 0) {
        set(curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond));
        set(curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME,
                             std::clamp(std::lround(options.lowSpeedTime), 1L, 86400L)));
    }
    // Decompressed bytes are what the write hook counts against the cap.
    set(curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, ""));
    set(curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "tessivane/0.1"));
    // A positive cap also lets libcurl refuse a response whose announced length is already too
    // large, which errorFor maps from CURLE_FILESIZE_EXCEEDED.
    if (options.maxBodyBytes > 0) {
        set(curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(options.maxBodyBytes)));
    }
    for (const auto& [name, value] : options.headers) {
        // A line break inside a header would start another header.
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            // A skipped header does not make configure return false; only libcurl's own refusals
            // do.
            base::Log::warning(kTransferEngineLog, "request header with a line break left out");
            continue;
        }
        // curl_slist_append copies the text, so the temporary line can go out of scope.
        const std::string line = name + ": " + value;
        m_headers = curl_slist_append(m_headers, line.c_str());
    }
    // With no usable headers, libcurl's default request headers are left untouched.
    if (m_headers != nullptr) {
        set(curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers));
    }
    set(curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::writeThunk));
    set(curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::headerThunk));
    set(curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this));
    // Without wantProgress the progress callback is never installed, so onProgress never runs and
    // cannot abort the transfer.
    if (wantProgress) {
        set(curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::progressThunk));
        set(curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this));
        set(curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L));
    }
    return ok;
}

// Accepts "HTTP/", a digit, an optional "." with a digit, a space, three digits, then the end of
// the line or a space. For example, "HTTP/1.1 200 OK" passes with at = 8, "HTTP/2 404" passes with
// at = 6, and "HTTP/1.1 20" fails the length test (11 < 12).
bool Transfer::isWellFormedStatusLine(std::string_view line) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!line.starts_with("HTTP/") || line.size() < 5 + 1 || !digit(line[5])) {
        return false;
    }
    std::size_t at = 6;
    // The minor version counts only when both the dot and a digit are present; "HTTP/1. 200" keeps
    // at = 6 and then fails because line[6] is '.', not a space.
    if (at + 1 < line.size() && line[at] == '.' && digit(line[at + 1])) {
        at += 2;
    }
    if (line.size() < at + 4 || line[at] != ' ' || !digit(line[at + 1]) || !digit(line[at + 2]) ||
        !digit(line[at + 3])) {
        return false;
    }
    // Rejects a fourth status digit, e.g. "HTTP/1.1 2000", because line[12] is '0' rather than a
    // space.
    return line.size() == at + 4 || line[at + 4] == ' ';
}

// The flag reflects the last "HTTP/" line the header thunk saw, so after redirects only the final
// response's status line decides.
long Transfer::responseStatus() const {
    if (m_badStatusLine) {
        return 0;
    }
    long status = 0;
    // If getinfo fails, status keeps its initial 0.
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

long Transfer::redirectCount() const {
    long count = 0;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_COUNT, &count);
    return count;
}

// The transfer's own reasons are checked first because a write hook returning false reaches
// libcurl as CURLE_WRITE_ERROR, which would otherwise fall through to TransferFailed.
NetError Transfer::errorFor(CURLcode code, long redirects, bool bodyTooLarge, bool fileError) {
    if (bodyTooLarge) {
        return NetError::BodyTooLarge;
    }
    if (fileError) {
        return NetError::FileError;
    }
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only checked addresses reach libcurl, so without a redirect this is the answer's
        // fault: a status line libcurl does not take for HTTP.
        return redirects > 0 ? NetError::InsecureRedirect : NetError::BadResponse;
    case CURLE_WEIRD_SERVER_REPLY: return NetError::BadResponse;
    case CURLE_URL_MALFORMAT: return NetError::InvalidUrl;
    case CURLE_TOO_MANY_REDIRECTS: return NetError::TooManyRedirects;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return NetError::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT: return NetError::TimedOut;
    case CURLE_FILESIZE_EXCEEDED: return NetError::BodyTooLarge;
    case CURLE_PARTIAL_FILE: return NetError::Truncated;
    // Both a progress hook returning false and TransferEngine::cancel produce this code.
    case CURLE_ABORTED_BY_CALLBACK: return NetError::Cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return NetError::TlsFailed;
    default: return NetError::TransferFailed;
    }
}

// Returning 0 instead of the full byte count makes libcurl stop the transfer with a write error.
std::size_t Transfer::writeThunk(char* data, std::size_t size, std::size_t count, void* self) {
    const std::size_t bytes = size * count;
    return static_cast<Transfer*>(self)->onData(data, bytes) ? bytes : 0;
}

// libcurl delivers one header line per call, with its line ending; the view is trimmed so the
// hooks and the status check see only the bare line.
std::size_t Transfer::headerThunk(char* data, std::size_t size, std::size_t count, void* self) {
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    auto* transfer = static_cast<Transfer*>(self);
    if (line.starts_with("HTTP/")) {
        // libcurl takes "HTTP/\xff\xff\xff!200 OK" for status 200: a garbled status line is
        // a transfer error, not an answer.
        transfer->m_badStatusLine = !isWellFormedStatusLine(line);
    }
    // Every line reaches the hook, including the line that ends each header block, which is empty
    // after trimming.
    transfer->onHeaderLine(line);
    return bytes;
}

// Negative counts are clamped to 0 before the unsigned cast, and 0 stands for an unknown total; a
// non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. The upload counts are
// ignored.
int Transfer::progressThunk(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                            curl_off_t) {
    return static_cast<Transfer*>(self)->onProgress(
               static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow, 0)),
               static_cast<std::uint64_t>(std::max<curl_off_t>(dltotal, 0)))
               ? 0
               : 1;
}

// Everything above running is shared between callers and the network thread and is guarded by
// mutex; add and cancel only append to the queues, which run swaps out each round.
struct TransferEngine::State {
    std::mutex mutex;
    std::vector<std::pair<Id, std::shared_ptr<Transfer>>> toAdd;
    std::vector<Id> toCancel;
    bool stopping = false;
    // Ids are handed out in increasing order from 1, so 0 is never an id that add returns.
    Id nextId = 1;
    CURLM* multi = nullptr;
    std::thread thread;
    // Network thread only.
    std::map<Id, std::shared_ptr<Transfer>> running;
};

// Built on first call, which also starts the network thread.
TransferEngine& TransferEngine::shared() {
    static TransferEngine engine;
    return engine;
}

TransferEngine::TransferEngine() : m_state(std::make_unique<State>()) {
    initialiseCurlOnce();
    m_state->multi = curl_multi_init();
    // Connections stay open between transfers to the same host.
    curl_multi_setopt(m_state->multi, CURLMOPT_MAXCONNECTS, 16L);
    // The thread starts only after multi exists, because run uses it at once.
    m_state->thread = std::thread([this] { run(); });
}

// stopping is set under the lock and the poll is woken so that run returns at the top of its next
// round. Only after the join may running be touched here, since it belongs to the network thread.
// Transfers still in running are removed without their onFinished being called.
TransferEngine::~TransferEngine() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    curl_multi_wakeup(m_state->multi);
    if (m_state->thread.joinable()) {
        m_state->thread.join();
    }
    for (auto& [id, transfer] : m_state->running) {
        static_cast<void>(id);
        curl_multi_remove_handle(m_state->multi, transfer->easy());
    }
    m_state->running.clear();
    curl_multi_cleanup(m_state->multi);
}

// The id is assigned and the transfer queued in one locked step, so a cancel for the returned id
// always lands in a later or the same round, where adds are handled first.
TransferEngine::Id TransferEngine::add(std::shared_ptr<Transfer> transfer) {
    Id id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        id = m_state->nextId++;
        m_state->toAdd.emplace_back(id, std::move(transfer));
    }
    // Wakes curl_multi_poll so the queue is taken at once rather than after the one-second poll
    // timeout.
    curl_multi_wakeup(m_state->multi);
    return id;
}

// Only queues the id; an id that has already finished or is unknown is ignored on the network
// thread.
void TransferEngine::cancel(Id id) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->toCancel.push_back(id);
    }
    curl_multi_wakeup(m_state->multi);
}

void TransferEngine::run() {
    State& state = *m_state;
    for (;;) {
        std::vector<std::pair<Id, std::shared_ptr<Transfer>>> adds;
        std::vector<Id> cancels;
        {
            std::lock_guard lock(state.mutex);
            if (state.stopping) {
                return;
            }
            // Swapping takes each whole queue in constant time and releases the lock before any
            // libcurl work, so add and cancel never wait on the network.
            adds.swap(state.toAdd);
            cancels.swap(state.toCancel);
        }
        for (auto& [id, transfer] : adds) {
            // The id is stored in the handle's private pointer so a finished easy handle can be
            // traced back to its entry in running.
            curl_easy_setopt(transfer->easy(), CURLOPT_PRIVATE,
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
            if (curl_multi_add_handle(state.multi, transfer->easy()) != CURLM_OK) {
                base::Log::error(kTransferEngineLog, "cannot start a transfer");
                // A transfer that cannot be added finishes at once and never enters running, so a
                // later cancel for its id is ignored.
                transfer->onFinished(CURLE_FAILED_INIT);
                continue;
            }
            state.running.emplace(id, std::move(transfer));
        }
        for (const Id id : cancels) {
            // A cancel may come before its add was seen in the same round: adds run first.
            const auto it = state.running.find(id);
            if (it == state.running.end()) {
                continue;
            }
            // This copy of the shared_ptr keeps the Transfer alive through onFinished after its
            // map entry is erased.
            const auto transfer = it->second;
            state.running.erase(it);
            curl_multi_remove_handle(state.multi, transfer->easy());
            transfer->onFinished(CURLE_ABORTED_BY_CALLBACK);
        }

        int stillRunning = 0;
        // Drives every running transfer; the write, header and progress hooks run inside this
        // call, on this thread.
        curl_multi_perform(state.multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(state.multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            void* privateData = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
            const Id id = static_cast<Id>(reinterpret_cast<std::uintptr_t>(privateData));
            const CURLcode result = message->data.result;
            const auto it = state.running.find(id);
            // A handle whose id is no longer in running is only detached from the multi handle.
            if (it == state.running.end()) {
                curl_multi_remove_handle(state.multi, message->easy_handle);
                continue;
            }
            const auto transfer = it->second;
            state.running.erase(it);
            curl_multi_remove_handle(state.multi, transfer->easy());
            transfer->onFinished(result);
        }
        // Waits up to 1000 ms for socket activity or for a wakeup from add, cancel or the
        // destructor, then starts the next round.
        curl_multi_poll(state.multi, nullptr, 0, 1000, nullptr);
    }
}

} // namespace net::detail
