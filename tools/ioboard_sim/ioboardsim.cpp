/*
 * Simulates a serial I/O board on a pseudo-terminal. start opens the master side, a slave kept
 * open, an eventfd and, optionally, a loopback control socket; then one thread runs loop, which
 * polls them all. readStation frames the station's bytes, and handleRequest takes each request: it
 * updates the outputs, counters and log, wakes waiters, and passes the replies to flushReplies and
 * writeAll. Control lines go to handleCommand, which changes the same atomic inputs and
 * temperatures that the replies read. _mutex guards the counters, log, parse buffer and fault
 * settings, and _writeMutex keeps writes to the master from interleaving.
 */
#include "ioboardsim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A request frame is head, type, value low byte, value high byte, a checksum of the first four
// bytes, then tail. A reply frame is head, type, four data bytes, a checksum of the first six,
// then tail.
constexpr std::uint8_t kHead = 0x5F;
constexpr std::uint8_t kTail = 0xF5;
constexpr std::size_t kRequestSize = 6;
// A control connection whose unfinished line grows past this many bytes is answered with an error
// and closed.
constexpr std::size_t kMaxCommandLine = 256;
// This is how long writeAll waits for the station to make room before it drops the rest of a
// write.
constexpr int kWriteWaitMs = 100;

// The checksum is the byte sum modulo 256. For example, a request starting 5F 02 00 00 carries
// 0x5F+0x02 = 0x61 as its fifth byte.
std::uint8_t sum(const std::uint8_t* data, std::size_t size)
{
    unsigned s = 0;
    for (std::size_t i = 0; i < size; ++i)
        s += data[i];
    return static_cast<std::uint8_t>(s & 0xFF);
}

// Raw mode turns off echo and line editing, so binary frames pass unchanged. If the attributes
// cannot be read, the descriptor is left as it is.
void makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::string systemText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Decimal, 0x hexadecimal or 0b binary; false for anything else.
bool parseNumber(const std::string& text, long* value)
{
    if (text.empty())
        return false;
    const char* s = text.c_str();
    bool negative = false;
    // The sign is taken before the prefix, so "-0x10" gives -16 and "0b101" gives 5.
    if (*s == '-') {
        negative = true;
        ++s;
    }
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        s += 2;
    }
    // A prefix with no digits, as in "0x", is rejected here, because strtol would read an empty
    // rest as 0 with nothing left over.
    if (*s == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, base);
    // An out-of-range value sets errno, and any character strtol did not use leaves end short of
    // the terminator; both give false.
    if (errno != 0 || *end != '\0')
        return false;
    *value = negative ? -v : v;
    return true;
}

// Prints the low twelve bits as three hex digits, for example 5 as "0x005" and 0x3FF as "0x3FF".
std::string hexWord(int word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(word) & 0xFFFu);
    return text;
}

}  // namespace

// Every temperature channel is set to 0 before the board answers any request.
IoBoardSim::IoBoardSim()
{
    for (auto& t : _temps)
        t.store(0);
}

IoBoardSim::~IoBoardSim()
{
    stop();
}

bool IoBoardSim::start(int controlPort, std::string* error)
{
    // A second start while the thread runs changes nothing and still reports success.
    if (_running)
        return true;
    // Each failure closes whatever descriptors were opened so far; closeFd skips those still at
    // -1.
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        closeFd(_listen);
        closeFd(_slaveKeeper);
        closeFd(_master);
        closeFd(_wakeFd);
        return false;
    };

    _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_master < 0)
        return fail(systemText("posix_openpt"));
    if (::grantpt(_master) != 0 || ::unlockpt(_master) != 0)
        return fail(systemText("unlockpt"));
    char name[128] = {};
    if (::ptsname_r(_master, name, sizeof name) != 0)
        return fail(systemText("ptsname"));
    _ptsPath = name;
    // Raw at once, so nothing we write is echoed back to us as a request.
    makeRaw(_master);
    _slaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_slaveKeeper < 0)
        return fail(systemText("open pts"));
    makeRaw(_slaveKeeper);
    ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);

    // The eventfd lets stop interrupt loop's poll, which waits with no timeout.
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd < 0)
        return fail(systemText("eventfd"));

    if (controlPort >= 0) {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (_listen < 0)
            return fail(systemText("socket"));
        const int one = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(controlPort));
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return fail(systemText("bind 127.0.0.1"));
        if (::listen(_listen, 4) != 0)
            return fail(systemText("listen"));
        // With port 0 the kernel picks a free port, and getsockname reads it back so that
        // controlPort() reports the real number.
        socklen_t len = sizeof addr;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        _controlPort = ntohs(addr.sin_port);
    }

    // _running is set before the thread starts, because loop exits at once when it reads false.
    _running = true;
    _thread = std::thread(&IoBoardSim::loop, this);
    return true;
}

void IoBoardSim::stop()
{
    // Only the call that swaps true to false wakes and joins the thread, so the destructor's stop
    // after an explicit stop does not join twice.
    if (_running.exchange(false)) {
        wake();
        if (_thread.joinable())
            _thread.join();
    }
    // The descriptors are closed after the thread has ended, so none is closed while loop may
    // still poll it.
    for (auto& client : _clients)
        ::close(client.first);
    _clients.clear();
    closeFd(_listen);
    closeFd(_slaveKeeper);
    closeFd(_master);
    closeFd(_wakeFd);
}

// Adding 1 to the eventfd counter makes it readable, which ends loop's poll; loop then drains it.
void IoBoardSim::wake()
{
    if (_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(_wakeFd, &one, sizeof one);
    }
}

// Bits above the ten inputs are dropped, so 0x7FF is stored as 0x3FF.
void IoBoardSim::setInputWord(int word)
{
    _inputs.store(word & kWordMask);
}

void IoBoardSim::setTemperature(int channel, std::int32_t value)
{
    if (channel >= 0 && channel < kChannels)
        _temps[static_cast<std::size_t>(channel)].store(value);
}

std::int32_t IoBoardSim::temperature(int channel) const
{
    if (channel < 0 || channel >= kChannels)
        return 0;
    return _temps[static_cast<std::size_t>(channel)].load();
}

void IoBoardSim::setGarbageBeforeReplies(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _garbage = bytes;
}

void IoBoardSim::setSplitReplies(int bytes)
{
    std::vector<std::uint8_t> rest;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A negative count acts as 0. The held-back bytes are taken out under the lock but written
        // after it is released, because writeAll may wait up to kWriteWaitMs.
        _splitBytes = std::max(0, bytes);
        if (_splitBytes == 0)
            rest.swap(_heldBack);
    }
    // Ending the split sends what was held back.
    writeAll(rest.data(), rest.size());
}

// This skips garbage, splitting and silence, but still takes _writeMutex, so it cannot cut into a
// reply being written.
void IoBoardSim::sendRaw(const std::vector<std::uint8_t>& bytes)
{
    writeAll(bytes.data(), bytes.size());
}

IoBoardSim::Counters IoBoardSim::counters() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _counters;
}

// Draining empties the log, so a second call right after returns only the requests that arrived in
// between.
std::vector<IoBoardSim::Request> IoBoardSim::takeRequests()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Request> out(_log.begin(), _log.end());
    _log.clear();
    return out;
}

// The predicate runs under _mutex, and handleRequest notifies after counting, so a count already
// reached returns true at once. Types 1 to 4 pick one counter; any other type sums all five kinds
// of frame.
bool IoBoardSim::waitForRequests(int type, std::uint64_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _requestArrived.wait_for(lock, timeout, [&] {
        const Counters& c = _counters;
        switch (type) {
        case 1: return c.outputFrames >= count;
        case 2: return c.polls >= count;
        case 3: return c.tempRequests0 >= count;
        case 4: return c.tempRequests1 >= count;
        default:
            return c.outputFrames + c.polls + c.tempRequests0 + c.tempRequests1 + c.otherFrames >= count;
        }
    });
}

void IoBoardSim::setOutputObserver(std::function<void(int, Clock::time_point)> observer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _outputObserver = std::move(observer);
}

// For example, type 1 with data 05 00 00 00 gives 5F 01 05 00 00 00 65 F5, since 0x5F+0x01+0x05 =
// 0x65.
std::array<std::uint8_t, 8> IoBoardSim::reply(int type, const std::uint8_t data[4])
{
    std::array<std::uint8_t, 8> frame{};
    frame[0] = kHead;
    frame[1] = static_cast<std::uint8_t>(type);
    std::memcpy(frame.data() + 2, data, 4);
    frame[6] = sum(frame.data(), 6);
    frame[7] = kTail;
    return frame;
}

void IoBoardSim::loop()
{
    // The order of fds is wake, master, the listener if there is one, then one entry per client in
    // _clients order; the indexes below rely on it.
    std::vector<pollfd> fds;
    while (_running) {
        fds.clear();
        fds.push_back({_wakeFd, POLLIN, 0});
        fds.push_back({_master, POLLIN, 0});
        if (_listen >= 0)
            fds.push_back({_listen, POLLIN, 0});
        for (const auto& client : _clients)
            fds.push_back({client.first, POLLIN, 0});
        // A timeout of -1 blocks until a descriptor is ready. A signal restarts the round, and any
        // other poll error ends the thread.
        const int rc = ::poll(fds.data(), fds.size(), -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Reading the 8-byte counter resets it, so the next round's poll does not return at once.
        if (fds[0].revents) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(_wakeFd, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN)
            readStation();
        std::size_t at = 2;
        if (_listen >= 0) {
            if (fds[at].revents & POLLIN)
                acceptControl();
            ++at;
        }
        // Clients accepted just now are not in this round's list.
        const std::size_t polled = fds.size() - at;
        // Going from the last polled client down keeps fds[at + i] paired with _clients[i] while
        // clients are erased. It also skips clients accepted this round, which were appended after
        // index polled - 1.
        for (std::size_t i = polled; i-- > 0;) {
            if (!fds[at + i].revents)
                continue;
            auto& client = _clients[i];
            if (!serveControl(client.first, &client.second)) {
                ::close(client.first);
                _clients.erase(_clients.begin() + static_cast<long>(i));
            }
        }
    }
}

void IoBoardSim::readStation()
{
    std::uint8_t chunk[4096];
    // The master is nonblocking, so a read with nothing waiting returns at once and is ignored.
    const ssize_t n = ::read(_master, chunk, sizeof chunk);
    if (n <= 0)
        return;
    // All requests in one chunk share one timestamp, taken right after the read.
    const Clock::time_point at = Clock::now();

    struct Parsed
    {
        int type;
        int value;
    };
    std::vector<Parsed> requests;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _received.insert(_received.end(), chunk, chunk + n);
        std::size_t pos = 0;
        // A frame is taken only when head, tail and checksum all match; otherwise the scan moves
        // one byte on, so the next real head is still found after stray bytes. Fewer than six
        // remaining bytes stay in _received for the next read.
        while (_received.size() - pos >= kRequestSize) {
            const std::uint8_t* f = _received.data() + pos;
            if (f[0] == kHead && f[5] == kTail && f[4] == sum(f, 4)) {
                requests.push_back({f[1], f[2] | (f[3] << 8)});
                pos += kRequestSize;
            } else {
                ++pos;
                ++_counters.skippedBytes;
            }
        }
        _received.erase(_received.begin(), _received.begin() + static_cast<long>(pos));
    }
    // Requests are handled after the lock is released, because handleRequest takes _mutex itself
    // and may call the observer.
    for (const Parsed& r : requests)
        handleRequest(r.type, r.value, at);
}

void IoBoardSim::handleRequest(int type, int value, Clock::time_point at)
{
    // The board takes its new outputs and tells the observer before the
    // request counts as received, so a waiter sees both done.
    if (type == 1) {
        // With _applyOutputs false, the frame is still observed, counted and acknowledged, but the
        // replies echo the old word.
        if (_applyOutputs)
            _outputs.store(value & kWordMask);
        // The observer is copied under the lock and called without it, so an observer that calls
        // counters() does not try to take _mutex twice.
        std::function<void(int, Clock::time_point)> observer;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            observer = _outputObserver;
        }
        if (observer)
            observer(value & kWordMask, at);
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        switch (type) {
        case 1: ++_counters.outputFrames; break;
        case 2: ++_counters.polls; break;
        case 3: ++_counters.tempRequests0; break;
        case 4: ++_counters.tempRequests1; break;
        default: ++_counters.otherFrames; break;
        }
        // At kLogLimit the oldest request is dropped, so the log keeps the newest ones.
        if (_log.size() >= kLogLimit)
            _log.pop_front();
        _log.push_back({type, value, at});
    }
    _requestArrived.notify_all();

    std::vector<std::uint8_t> out;
    switch (type) {
    case 1: {
        // The 10-bit word goes out as its low byte and then its top two bits; for example, 0x2A5
        // gives A5 02.
        const int word = _outputs.load();
        const std::uint8_t data[4] = {static_cast<std::uint8_t>(word & 0xFF),
                                      static_cast<std::uint8_t>((word >> 8) & 0x03), 0, 0};
        queueReply(1, data, &out);
        break;
    }
    case 2: {
        const int in = _inputs.load();
        const int echo = _outputs.load();
        const std::uint8_t data[4] = {static_cast<std::uint8_t>(in & 0xFF),
                                      static_cast<std::uint8_t>((in >> 8) & 0x03),
                                      static_cast<std::uint8_t>(echo & 0xFF),
                                      static_cast<std::uint8_t>((echo >> 8) & 0x03)};
        queueReply(2, data, &out);
        break;
    }
    case 3:
    case 4: {
        // Type 3 covers channels 0-7 and type 4 covers channels 8-15, with one frame per channel.
        // Each value is little-endian, so 0x01020304 goes out as 04 03 02 01.
        const int first = type == 3 ? 0 : 8;
        for (int ch = first; ch < first + 8; ++ch) {
            const std::uint32_t v = static_cast<std::uint32_t>(_temps[static_cast<std::size_t>(ch)].load());
            const std::uint8_t data[4] = {static_cast<std::uint8_t>(v & 0xFF),
                                          static_cast<std::uint8_t>((v >> 8) & 0xFF),
                                          static_cast<std::uint8_t>((v >> 16) & 0xFF),
                                          static_cast<std::uint8_t>((v >> 24) & 0xFF)};
            queueReply(type, data, &out);
        }
        break;
    }
    // Unknown types get no reply, and split bytes stay held because flushReplies is not called.
    default:
        return;
    }
    flushReplies(std::move(out));
}

// Garbage goes before every frame, so a temperature request gets it eight times.
void IoBoardSim::queueReply(int type, const std::uint8_t data[4], std::vector<std::uint8_t>* out) const
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        out->insert(out->end(), _garbage.begin(), _garbage.end());
    }
    const auto frame = reply(type, data);
    out->insert(out->end(), frame.begin(), frame.end());
}

void IoBoardSim::flushReplies(std::vector<std::uint8_t> bytes)
{
    // A silent board returns before touching _heldBack, so bytes held by a split wait until
    // answering resumes or the split ends.
    if (!_answering)
        return;
    std::vector<std::uint8_t> now;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        now.swap(_heldBack);
        now.insert(now.end(), bytes.begin(), bytes.end());
        // For example, with a split of 3 and an 8-byte reply, 5 bytes go out and 3 are held. The
        // next 8-byte reply makes 11 bytes due, of which 8 go out and the last 3 are held again.
        const std::size_t keep = std::min(now.size(), static_cast<std::size_t>(_splitBytes));
        _heldBack.assign(now.end() - static_cast<long>(keep), now.end());
        now.resize(now.size() - keep);
    }
    writeAll(now.data(), now.size());
}

void IoBoardSim::writeAll(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(_writeMutex);
    std::size_t done = 0;
    while (done < size && _master >= 0) {
        const ssize_t n = ::write(_master, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Any error other than EINTR or EAGAIN gives up on the remaining bytes.
        if (n < 0 && errno != EAGAIN)
            return;
        // The station is not reading: wait a little for room, then drop.
        pollfd p{_master, POLLOUT, 0};
        if (::poll(&p, 1, kWriteWaitMs) <= 0)
            return;
    }
}

void IoBoardSim::acceptControl()
{
    // Accepted sockets are nonblocking, so serveControl's single read never stalls the board
    // thread; a new client is polled from the next round.
    const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0)
        _clients.emplace_back(fd, std::string());
}

bool IoBoardSim::serveControl(int fd, std::string* buffer)
{
    char chunk[512];
    // Returning false closes the connection. That happens at end of stream, on a read error other
    // than EAGAIN or EINTR, on "quit", on a failed send, or on an over-long line.
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    buffer->append(chunk, static_cast<std::size_t>(n));
    // Complete lines are answered in order, and a trailing '\r' is dropped so CRLF line ends work
    // too.
    for (std::size_t nl; (nl = buffer->find('\n')) != std::string::npos;) {
        std::string line = buffer->substr(0, nl);
        buffer->erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "quit")
            return false;
        const std::string answer = handleCommand(line) + "\n";
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
            return false;
    }
    // Only the unfinished line left after the complete ones is measured here.
    if (buffer->size() > kMaxCommandLine) {
        const std::string answer = "error line too long\n";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        return false;
    }
    return true;
}

std::string IoBoardSim::handleCommand(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "error empty command";
    std::string verb = words[0];
    // Only the verb is lower-cased, so "silent ON" is answered as an unknown command.
    std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::tolower(c); });

    auto state = [this] {
        return "in=" + hexWord(inputWord()) + " out=" + hexWord(outputWord()) +
               " polls=" + std::to_string(counters().polls);
    };
    long a = 0;
    long b = 0;
    // Each verb needs exactly its own number of words; extra words fall through to the
    // unknown-command answer.
    if (verb == "in" && words.size() == 2) {
        if (!parseNumber(words[1], &a) || a < 0 || a > kWordMask)
            return "error input word must be 0 to 0x3FF";
        setInputWord(static_cast<int>(a));
        return "ok " + state();
    }
    if ((verb == "set" || verb == "clear") && words.size() == 2) {
        if (!parseNumber(words[1], &a) || a < 1 || a > 10)
            return "error input number must be 1 to 10";
        // Input n is bit n-1, so "set 3" ORs 0x004 into the word and "clear 3" removes it.
        const int bit = 1 << (a - 1);
        int word = inputWord();
        word = verb == "set" ? (word | bit) : (word & ~bit);
        setInputWord(word);
        return "ok " + state();
    }
    if (verb == "temp" && words.size() == 3) {
        if (!parseNumber(words[1], &a) || a < 0 || a >= kChannels)
            return "error channel must be 0 to 15";
        // The value is checked against the 32-bit limits before the cast, so a wider long is
        // rejected, not truncated.
        if (!parseNumber(words[2], &b) || b < INT32_MIN || b > INT32_MAX)
            return "error value must be a 32-bit number";
        setTemperature(static_cast<int>(a), static_cast<std::int32_t>(b));
        return "ok temp " + std::to_string(a) + "=" + std::to_string(b);
    }
    if (verb == "silent" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        // "silent on" turns answering off, and "silent off" turns it back on.
        setAnswering(words[1] == "off");
        return std::string("ok silent ") + words[1];
    }
    if (verb == "state" && words.size() == 1)
        return "ok " + state();
    if (verb == "help" && words.size() == 1)
        return "ok commands: in <word> | set <n> | clear <n> | temp <ch> <value> | silent on|off | state | quit";
    return "error unknown command: " + line;
}
