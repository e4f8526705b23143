#include "platform/http_client.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/select.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/delivery.h"
#include "platform/event_pump.h"

namespace q2 {

namespace {

struct Transfer {
    std::size_t limit = 0;  // 0: none
    bool tooLong = false;
    std::string body, headers;
    // A request that may change something on the server goes out once: libcurl sends a
    // request again on a new connection when the one it went on dies before any answer,
    // though the server may have taken it. Only an answer (the login challenge among them)
    // lets the request go out again. A request counts as gone out once bytes of it have left.
    bool once = false;
    int sent = 0, answered = 0;
    bool leftThisPass = false;  // bytes of the request as now going out have left
    bool resendRefused = false;
    // What of the request as now going out has left: its head up to the blank line that ends
    // it, then its body, whose length the head gives. The server can have run it only once
    // all of it left.
    std::string head;
    bool headEnded = false;
    std::size_t bodyLength = 0, bodyLeft = 0;
    bool whole() const { return headEnded && bodyLeft >= bodyLength; }
    // When the first bytes of the request left: the whole answer is due readTimeoutS later.
    std::optional<std::int64_t> outAtMs;
    Clock* clock = nullptr;
};

// Keeps a piece of the response; a piece that would pass the limit breaks the transfer off
// (a size other than the piece's tells libcurl so).
size_t keep(Transfer& t, std::string& into, const char* data, size_t n) {
    if (t.limit > 0 && into.size() + n > t.limit) {
        t.tooLong = true;
        return n == 0 ? 1 : 0;
    }
    into.append(data, n);
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    return keep(*t, t->body, data, size * count);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // A status line of a final response (not "100 Continue") answers the request last sent.
    if (n > 9 && std::string_view(data, 5) == "HTTP/") {
        const std::string_view line(data, n);
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos && space + 1 < n && line[space + 1] != '1') ++t->answered;
    }
    return keep(*t, t->headers, data, n);
}

// Called by libcurl on a connection made or reused, just before the request goes out on it.
int onRequestOut(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (t->once && t->sent > t->answered) {
        t->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    t->leftThisPass = false;
    t->head.clear();
    t->headEnded = false;
    t->bodyLength = t->bodyLeft = 0;
    return CURL_PREREQFUNC_OK;
}

// The length a request's head gives its body (0 without one).
std::size_t contentLength(const std::string& head) {
    const std::string h = lower(head);
    const std::size_t at = h.find("\ncontent-length:");
    if (at == std::string::npos) return 0;
    std::size_t n = 0;
    for (std::size_t i = h.find_first_not_of(' ', at + 16); i < h.size() && h[i] >= '0' && h[i] <= '9'; ++i)
        n = n * 10 + static_cast<std::size_t>(h[i] - '0');
    return n;
}

// Notes bytes of the request that have left, in the order they left: the head up to its blank
// line, the body after it (libcurl may label the rest of a head cut by the socket as data).
void left(Transfer& t, const char* data, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && !t.headEnded; ++i) {
        t.head += data[i];
        if (t.head.ends_with("\r\n\r\n")) {
            t.headEnded = true;
            t.bodyLength = contentLength(t.head);
        }
    }
    t.bodyLeft += n - i;
}

// libcurl reports the request's head and body as they are written to the connection.
int onTraffic(CURL*, curl_infotype type, char* data, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if ((type != CURLINFO_HEADER_OUT && type != CURLINFO_DATA_OUT) || n == 0) return 0;
    left(*t, data, n);
    if (!t->leftThisPass) {
        t->leftThisPass = true;
        ++t->sent;
        if (!t->outAtMs) t->outAtMs = t->clock->monotonicMs();
    }
    return 0;
}

bool connectionFailure(CURLcode c) {
    switch (c) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING: return true;
        default: return false;
    }
}

// The diagnostic text of a response: its header block without the lines that could carry
// credentials.
std::string diagnosticOf(const std::string& headers) {
    std::string out, line;
    for (char c : headers) {
        line += c;
        if (c != '\n') continue;
        if (lower(line).rfind("authorization", 0) != 0) out += line;
        line.clear();
    }
    return out + line;
}

}  // namespace

HttpClient::HttpClient(EventPump& pump, Clock& clock, Delivery& delivery)
    : pump_(pump), clock_(clock), delivery_(delivery) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
    if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpClient::closeConnections() {
    // A new handle has no connection; the old one takes its connection along.
    if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
}

std::string HttpClient::encode(const Params& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        const std::string utf8 = toUtf8(value);
        char* n = curl_easy_escape(static_cast<CURL*>(easy_), name.c_str(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(static_cast<CURL*>(easy_), utf8.c_str(), static_cast<int>(utf8.size()));
        out += std::string(n ? n : "") + "=" + (v ? v : "");
        curl_free(n);
        curl_free(v);
    }
    return out;
}

bool HttpClient::request(const std::string& method, const std::string& url, const Params& params,
                         const std::string& contentType, Response& response, std::string& error) {
    CURL* easy = static_cast<CURL*>(easy_);
    CURLM* multi = static_cast<CURLM*>(multi_);
    Transfer t;
    // However the request ends, the record hears whether all of it left: the last pass that
    // began to go out, all of its head and body.
    struct Reported {
        Delivery& delivery;
        const Transfer& t;
        ~Reported() {
            if (t.sent > 0 && t.whole()) delivery.wrote(kRequest, kRequest);
            else delivery.failed();
        }
    } reported{delivery_, t};
    if (!easy || !multi) {
        error = "HTTP non disponibile";
        return false;
    }
    t.clock = &clock_;
    t.limit = maxResponseBytes;
    const std::int64_t connectDeadline = clock_.monotonicMs() + std::int64_t{connectTimeoutS} * 1000;
    failure_ = Failure::None;

    const bool post = method == "POST";
    // A GET asks and changes nothing: it may go out again on a fresh connection.
    t.once = method != "GET";
    const std::string query = encode(params);
    const std::string address = (!post && !query.empty()) ? url + "?" + query : url;
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onTraffic);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onRequestOut);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    // Each request on a connection of its own, closed after its answer: what an earlier
    // answer left on a kept-alive connection (a stray response) is never read as this one's,
    // and a connection the server closed after its last answer never takes a request.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // A redirect is an answer for the caller to judge; following it could repeat the body.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The server asks for the login; only then are the credentials given.
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    curl_slist* headers = nullptr;
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(query.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, query.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (!contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_multi_add_handle(multi, easy);
    bool timedOut = false;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (running == 0) break;
        const std::int64_t now = clock_.monotonicMs();
        // Until the request is out, the time to reach the server; then the whole answer's,
        // however its bytes trickle in.
        const std::int64_t answerDeadline =
            t.outAtMs ? *t.outAtMs + std::int64_t{readTimeoutS} * 1000 : connectDeadline;
        if (now >= answerDeadline) {
            timedOut = true;
            break;
        }
        long curlTimeout = -1;
        curl_multi_timeout(multi, &curlTimeout);
        fd_set readSet, writeSet, errorSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&errorSet);
        int maxFd = -1;
        curl_multi_fdset(multi, &readSet, &writeSet, &errorSet, &maxFd);
        std::vector<int> watches;
        for (int fd = 0; fd <= maxFd; ++fd) {
            short events = 0;
            if (FD_ISSET(fd, &readSet)) events |= POLLIN;
            if (FD_ISSET(fd, &writeSet)) events |= POLLOUT;
            if (events) watches.push_back(pump_.watch(fd, events));
        }
        // libcurl names its next deadline; with no socket to watch it wants a short look.
        std::int64_t deadline = answerDeadline;
        if (curlTimeout >= 0) deadline = std::min(deadline, now + std::max<long>(curlTimeout, 1));
        if (maxFd < 0) deadline = std::min<std::int64_t>(deadline, now + 10);
        pump_.waitUntil(clock_, deadline);
        for (int id : watches) pump_.unwatch(id);
    }
    CURLcode result = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    curl_multi_remove_handle(multi, easy);
    curl_slist_free_all(headers);
    if (timedOut) {
        error = "Timeout";
        failure_ = Failure::TimedOut;
        closeConnections();
        return false;
    }
    if (t.tooLong) {
        error = "risposta troppo lunga";
        failure_ = Failure::TooLong;
        closeConnections();
        return false;
    }
    if (t.resendRefused) {
        // The request went out and its connection died before any answer: the server may
        // have carried it out, so it fails as a lost connection and is not sent again.
        error = "connection lost after the request was sent";
        failure_ = Failure::Connection;
        closeConnections();
        return false;
    }
    if (result != CURLE_OK) {
        error = curl_easy_strerror(result);
        failure_ = connectionFailure(result) ? Failure::Connection : Failure::Other;
        // What is left of a broken response must not be read as the next one's.
        closeConnections();
        return false;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // A connection closed inside the headers still ends the transfer without an error: a
    // header block without its blank line, or a status the response never gave, is a
    // response cut off.
    const bool headersEnded = t.headers.ends_with("\r\n\r\n") || t.headers.ends_with("\n\n");
    if (status == 0 || !headersEnded) {
        error = "response cut off";
        failure_ = Failure::Connection;
        closeConnections();
        return false;
    }
    response.status = static_cast<int>(status);
    response.body = std::move(t.body);
    response.diagnostic = diagnosticOf(t.headers);
    return true;
}

}  // namespace q2
