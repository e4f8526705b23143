/*
 * Plays the register's web service over HTTP on a loopback port, so that a client can be tested
 * against real sockets. A thread started by the constructor accepts one connection at a time and
 * reads requests from it, checks the login, records them and answers from a table of path
 * prefixes. Busy sessions, late answer files, stray responses, slow bodies and injected faults
 * bend those answers. The test sets these up and reads the records from its own thread, so the
 * settings and records they share are guarded by a mutex. Destroying the object stops and joins
 * the thread.
 */
#include "drivers/ditron_command/rest_sim.h"

#include <chrono>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <strings.h>

#include "drivers/loopback_sim.h"

namespace q2::test {

namespace {

// Until the process's main thread (the client of the tests) sleeps, waiting for the next
// byte or done with the reply, or a hung client's time has passed.
void untilClientSleeps() {
    // The limit holds for one call, so each byte sent by trickle may wait up to five seconds.
    const auto hung = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // On Linux the main thread's id equals the process id, which is why getpid names its entry
    // under task.
    const std::string path = "/proc/self/task/" + std::to_string(::getpid()) + "/stat";
    while (std::chrono::steady_clock::now() < hung) {
        std::ifstream stat(path);
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "tid (name) S ...": the state follows the name's closing parenthesis.
        const std::size_t close = line.rfind(')');
        // The last parenthesis is used because the thread name may contain some itself. A file
        // that is missing or cut short counts as asleep, so the wait ends instead of running to
        // its limit.
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'R') return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Three bytes make 24 bits, cut into four groups of six: "a:b" becomes "YTpi". The casts to
// unsigned char stop a byte above 127 from spreading its sign over the other bits.
std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Writing the test as i + 2 < size, not i < size - 2, keeps it right for inputs shorter than
    // two bytes, where the subtraction would wrap around.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // One byte left over gives two characters and two equals signs, so "a" becomes "YQ=="; two
    // left over give three characters and one.
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

std::string decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size()) {
            // "%27" becomes the character 39, an apostrophe. A percent sign without two characters
            // after it is copied as it stands.
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else out += s[i];
    }
    return out;
}

// The text is split before it is decoded, so an encoded "%26" or "%3D" stays inside its value. A
// name without "=" gets an empty value, and a name given again replaces the earlier value.
void parseFields(const std::string& text, std::map<std::string, std::string>& fields) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t amp = text.find('&', from);
        if (amp == std::string::npos) amp = text.size();
        const std::string pair = text.substr(from, amp - from);
        const std::size_t eq = pair.find('=');
        fields[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        from = amp + 1;
    }
}

// The search starts after the first CR LF, which skips the request line. It relies on head keeping
// the CR LF of its last header, so that each value has an end to be found. Names match without
// case, and an absent header gives "".
std::string header(const std::string& head, const std::string& name) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(head.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
            const std::size_t end = head.find("\r\n", at);
            std::string v = head.substr(at + name.size() + 1, end - at - name.size() - 1);
            while (!v.empty() && v[0] == ' ') v.erase(0, 1);
            return v;
        }
    }
    return "";
}

bool sendAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the whole test
        // process.
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

DitronRestSim::DitronRestSim() {
    faults.gives({Fault::Refuse});
    routes_["/ecrwec/init"] = [](const Request&) { return Reply::json("{\"result\":0}"); };
    routes_["/ecrwec/cmd/batch"] = [](const Request&) { return Reply::json("{\"code\":0,\"msg\":\"OK\"}"); };
    routes_["/ecrwec/close"] = [](const Request&) { return Reply::json("{}"); };
    routes_["/ecrwec/ecrconfig"] = [](const Request&) { return Reply::json("{}"); };
    routes_["/dwn/"] = [](const Request&) { return Reply{404, "not found"}; };
    // The routes and the listening socket must be ready before the thread starts, because it uses
    // both at once and the routes are filled here without the lock.
    listener_ = listenLoopback(port_);
    thread_ = std::thread([this] { run(); });
}

DitronRestSim::~DitronRestSim() {
    // The thread looks at stop_ between its short waits. The join comes before the listener is
    // closed, so the thread never accepts on a closed descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

// A prefix already in the table has its route replaced, which is how a test overrides a default
// answer.
void DitronRestSim::on(const std::string& prefix, std::function<Reply(const Request&)> route) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[prefix] = std::move(route);
}

// The setting applies from the second request of a connection on; the first is answered normally.
void DitronRestSim::onKeptAlive(KeptAlive what, std::string strayBody) {
    std::lock_guard<std::mutex> lock(mutex_);
    keptAlive_ = what;
    strayBody_ = std::move(strayBody);
}

void DitronRestSim::answerSessionsBusy(int forMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionBusyMs_ = forMs;
    // The busy time runs from the first init request that comes afterwards, not from this call.
    sessionAskedAt_.reset();
}

bool DitronRestSim::sessionBusy() {
    const auto now = faults.now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (sessionBusyMs_ <= 0) return false;
    if (!sessionAskedAt_) sessionAskedAt_ = now;
    // With 300 ms, an init first asked at 0 is busy at 0 and at 299 and free at 300. The start is
    // then forgotten, so the next init begins a new busy time.
    if (now < *sessionAskedAt_ + std::chrono::milliseconds(sessionBusyMs_)) return true;
    sessionAskedAt_.reset();
    return false;
}

// A negative time switches the answer files off, and 0 makes them ready at the first request.
// Files still waiting are dropped, but the record of those already given stays.
void DitronRestSim::writeAnswerFilesLate(int afterMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    answerFilesAfterMs_ = afterMs;
    answerFiles_.clear();
}

void DitronRestSim::namesAnswerFiles(const std::string& batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answerFilesAfterMs_ < 0) return;
    // The comma belongs to each key: without it "INFO CODICE=1" would also match the line for code
    // 19.
    const std::map<std::string, std::string> answers = {
        {"INFO CODICE=1,", "25IAT999999"}, {"INFO CODICE=19,", "1"}, {"INFO CODICE=10,", "0012 0035"}};
    std::size_t from = 0;
    while (from < batch.size()) {
        std::size_t end = batch.find("\r\n", from);
        if (end == std::string::npos) end = batch.size();
        const std::string line = batch.substr(from, end - from);
        from = end + 2;
        const std::size_t file = line.find("FILE='");
        const std::size_t close = line.rfind('\'');
        // FILE=' is six characters long, so a closing apostrophe at file + 6 or before means an
        // empty name or a value never closed. Such lines are passed over.
        if (file == std::string::npos || close <= file + 6) continue;
        const std::string path = line.substr(file + 6, close - file - 6);
        // Only the name after the last slash or backslash is kept, since the download asks for it
        // without the folder. With neither, npos + 1 wraps to 0 and the whole path is the name.
        const std::string name = path.substr(path.find_last_of("\\/") + 1);
        for (const auto& [question, text] : answers)
            if (line.find(question) != std::string::npos) answerFiles_[name] = {text + "\r\n", std::nullopt};
    }
}

DitronRestSim::Download DitronRestSim::download(const std::string& name, std::string& text) {
    const auto now = faults.now();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = answerFiles_.find(name);
    if (it == answerFiles_.end()) return Download::Unnamed;
    // The delay counts from the first request for the file. With 500 ms, requests at 0 and 200 are
    // told to wait, and one at 600 gets the text and is recorded with two refusals and 600 ms.
    if (!it->second.firstAsked) it->second.firstAsked = now;
    if (now < *it->second.firstAsked + std::chrono::milliseconds(answerFilesAfterMs_)) {
        ++it->second.notYet;
        return Download::NotYet;
    }
    text = it->second.text;
    given_.push_back({name, it->second.notYet,
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - *it->second.firstAsked).count()});
    // A file is given once. Asking again finds it unnamed, and the route's own answer applies.
    answerFiles_.erase(it);
    return Download::Written;
}

std::vector<DitronRestSim::Given> DitronRestSim::answerFilesGiven() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return given_;
}

std::vector<DitronRestSim::Request> DitronRestSim::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> DitronRestSim::paths() const {
    std::vector<std::string> out;
    // requests() takes the lock and returns a copy. Locking here as well would hang, since a
    // std::mutex cannot be taken twice by one thread.
    for (const Request& r : requests()) out.push_back(r.method + " " + r.path);
    return out;
}

DitronRestSim::Reply DitronRestSim::answer(const Request& r) {
    std::function<Reply(const Request&)> route;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t best = 0;
        // The longest matching prefix wins, so a route for "/dwn/a" beats the one for "/dwn/".
        for (const auto& [prefix, fn] : routes_)
            if (r.path.rfind(prefix, 0) == 0 && prefix.size() >= best) {
                best = prefix.size();
                route = fn;
            }
    }
    // The route is copied under the lock but called outside it, so it may itself call on() or
    // requests() without a deadlock.
    return route ? route(r) : Reply{404, "no route"};
}

void DitronRestSim::run() {
    while (!stop_) {
        int fd = acceptWithin(listener_, 20);
        if (fd < 0) continue;
        ++active_;
        tail_.forget();
        serve(fd);
        // serve takes fd by reference, so its value is tested again before the close.
        if (fd >= 0) ::close(fd);
        // A late response or a flood belongs to its own connection, gone now.
        if (faults.fired()) faults.disarm();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The count drops under the mutex so that settle cannot miss the notice between
            // testing the count and going to sleep.
            --active_;
        }
        ended_.notify_all();
    }
}

// Waits until no accepted connection is being served, for two seconds at most, and does not report
// a timeout. A connection not yet accepted is not counted.
void DitronRestSim::settle() const {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait_for(lock, std::chrono::seconds(2), [this] { return active_ == 0; });
}

bool DitronRestSim::trickle(int fd, const std::string& head, const Reply& reply) {
    if (!sendAll(fd, head)) return false;
    // Bounded, so that a client that never gives up still ends the test.
    const std::size_t bytes = reply.endless ? reply.body.size() + 2000 : reply.body.size();
    for (std::size_t i = 0; i < bytes && !stop_; ++i) {
        // A client that gave up and closed takes no more time from the clock: however slow the
        // machine, it has closed by the time it sleeps again.
        untilClientSleeps();
        if (readableWithin(fd, 2)) {
            char c;
            // A result of 0 means that the client closed. MSG_PEEK leaves a byte that did arrive
            // in place for serve to read as part of the next request.
            if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return false;
        }
        // The clock moves before the byte is sent, so the client finds the time already gone when
        // it wakes. The field is a plain integer shared with the client's thread, hence the
        // atomic_ref.
        std::atomic_ref<std::int64_t>(reply.trickleClock->monotonic).fetch_add(reply.trickleMs);
        if (!sendAll(fd, std::string(1, i < reply.body.size() ? reply.body[i] : ' '))) return false;
    }
    return true;
}

// Each pass handles one request: continue goes on to the next one on the same connection, return
// ends the connection. The bytes in `in` outlive a pass, because one read may bring more than one
// request.
void DitronRestSim::serve(int& fd) {
    std::string in;
    // The login is built once per connection, so a changed user or password counts from the next
    // connection on.
    const std::string login = "Basic " + base64(user + ":" + password);
    int answered = 0;  // responses sent on this connection
    while (!stop_) {
        if (!tail_.finish(socketLine(fd))) return;
        const std::size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (!readableWithin(fd, 20, faults.flooding())) continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // The two extra characters keep the last header's CR LF, which header() needs.
        const std::string head = in.substr(0, end + 2);
        // Without a Content-Length the text is empty, strtoul gives 0 and the request has no body.
        const std::size_t length = std::strtoul(header(head, "Content-Length").c_str(), nullptr, 10);
        // Such a client holds its body back until it sees the 100 response, so without it the read
        // loop below would wait for nothing. When the body has already arrived, none is sent.
        if (header(head, "Expect") == "100-continue" && in.size() < end + 4 + length) {
            if (in.find("HTTP/1.1 100") == std::string::npos) sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        while (in.size() < end + 4 + length) {
            if (!readableWithin(fd, 20)) {
                if (stop_) return;
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<std::size_t>(n));
        }
        // Closed drops the request before it is recorded, so the client sees a kept connection die
        // under it. Stray sends an extra response first and then goes on to the true one, which
        // leaves the client one response behind.
        if (answered > 0) {
            KeptAlive keptAlive;
            std::string stray;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                keptAlive = keptAlive_;
                stray = strayBody_;
            }
            if (keptAlive == KeptAlive::Closed) return;
            if (keptAlive == KeptAlive::Stray &&
                !sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(stray.size()) + "\r\n\r\n" + stray))
                return;
        }
        // Refused logins count as well, so a retry with credentials on the same connection is
        // already a second request for the kept-alive settings.
        ++answered;
        Request r;
        const std::size_t sp = head.find(' ');
        r.method = head.substr(0, sp);
        std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        const std::size_t q = target.find('?');
        if (q != std::string::npos) parseFields(target.substr(q + 1), r.fields);
        r.path = target.substr(0, q);
        // The body is parsed after the query, so its value wins when both give the same field.
        parseFields(in.substr(end + 4, length), r.fields);
        in.erase(0, end + 4 + length);
        r.loggedIn = header(head, "Authorization") == login;
        if (!r.loggedIn) {
            const std::string body = "login";
            if (!sendAll(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"ecr\"\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body))
                return;
            // A request with no credentials is only the first half of a login and is not recorded.
            // One with wrong credentials is, with loggedIn false.
            if (!header(head, "Authorization").empty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(r);
            }
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        if (r.path == "/ecrwec/init" && sessionBusy()) {
            // The busy answer goes at once, however late the other answers come: the link
            // asks again only for a short while.
            faults.askedForTime();
            const std::string busy = "{\"result\":5}";
            if (!sendAll(fd, "HTTP/1.1 200 X\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(busy.size()) + "\r\n\r\n" + busy))
                return;
            continue;
        }
        const auto content = r.fields.find("content");
        const std::string command = r.method + " " + r.path + (content == r.fields.end() ? "" : " " + content->second);
        // The route runs even for a download; its reply is replaced below only when a late file is
        // ready.
        Reply reply = answer(r);
        if (r.path == "/ecrwec/cmd/batch" && content != r.fields.end()) namesAnswerFiles(content->second);
        if (r.method == "GET" && r.path.rfind("/dwn/", 0) == 0) {
            std::string text;
            const Download file = download(r.path.substr(5), text);
            if (file == Download::NotYet) {
                // Not written yet: the 404 goes at once, however late the other answers come,
                // so that the link asks again within its wait.
                const std::string none = "not found";
                if (!sendAll(fd, "HTTP/1.1 404 X\r\nContent-Type: text/plain\r\nContent-Length: " +
                                     std::to_string(none.size()) + "\r\n\r\n" + none))
                    return;
                continue;
            }
            if (file == Download::Written) reply = Reply{200, text};
        }
        // The refusal is a batch reply with a code other than 0 and the register's words; this
        // register has no answer for paper out.
        if (r.path == "/ecrwec/cmd/batch" && faults.registerAnswer(command, {Fault::Refuse}))
            reply = Reply::json("{\"code\":9,\"msg\":\"ERRORE 9\"}");
        // By now the request is recorded and its answer files are named, so a dropped reply looks
        // like work done whose answer was lost.
        if (reply.drop) return;
        const std::string bodyLength = std::to_string(reply.endless ? reply.body.size() + 1000000 : reply.body.size());
        const std::string responseHead = "HTTP/1.1 " + std::to_string(reply.status) +
                                 " X\r\nContent-Type: application/json\r\nContent-Length: " + bodyLength + "\r\n\r\n";
        // A trickled reply goes out directly and skips the shaping applied to ordinary replies
        // below.
        if (reply.trickleClock) {
            if (!trickle(fd, responseHead, reply)) return;
            continue;
        }
        const std::string text = responseHead + reply.body;
        const std::string out = tail_.shape(command, text);
        if (!out.empty() && !sendAll(fd, out)) return;
        if (tail_.closing()) {
            (void)tail_.finish(socketLine(fd));
            return;
        }
    }
}

}  // namespace q2::test
