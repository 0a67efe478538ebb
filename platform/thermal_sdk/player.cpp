// The PlayM4_* calls: one decoding thread per playing port.

#include "thermal_player.h"

#include <cstring>

#include "simstate.h"

using namespace thermal_sdk_sim;
using namespace thermal_sdk_sim::detail;

namespace {

// Scope object for one PlayM4_* call. It holds the state mutex from construction until the object
// is destroyed, which is after the return value has been computed. It also resolves the port and
// writes the call record through finish.
class PlayerCall {
public:
    // st is declared before lock, so st is bound before lock locks st.mutex. p stays null when the
    // index is out of range, the slot is empty or the port is not taken. Callers treat a null p as
    // a failure that records no error on any port.
    PlayerCall(const char* function, int port) : st(State::instance()), lock(st.mutex)
    {
        rec.function = function;
        rec.handle = port;
        if (port >= 0 && port < PLAYM4_PORT_COUNT && st.ports[port] && st.ports[port]->taken)
            p = st.ports[port];
    }

    // lastError is written only when a port was resolved. A failure on a bad index therefore
    // leaves nothing behind, and PlayM4_GetLastError answers PLAYM4_ERR_PORT for it. A failure
    // with the default error stores PLAYM4_ERR_NONE.
    bool finish(bool ok, std::uint32_t error = PLAYM4_ERR_NONE)
    {
        if (p)
            p->lastError = ok ? PLAYM4_ERR_NONE : error;
        rec.ok = ok;
        st.record(rec);
        return ok;
    }

    State& st;
    std::unique_lock<std::mutex> lock;
    std::shared_ptr<Port> p;
    CallRecord rec;
};

// Body of the decoding thread started by PlayM4_Play. It holds the state mutex except while
// checking and showing a block. The generation is captured at start, so a thread from an earlier
// Play exits once a later Play bumps the counter, even though that Play clears stopRequested
// again.
void playerLoop(std::shared_ptr<Port> port, int index, int generation)
{
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    port->threadId = std::this_thread::get_id();
    const auto ended = [&] { return port->stopRequested || port->generation != generation; };
    for (;;) {
        // Woken by notify_all from InputData and from stopping. The predicate is rechecked under
        // the lock, so spurious wakeups do nothing.
        st.changed.wait(lock, [&] { return ended() || !port->queue.empty(); });
        // Ending wins over pending work: blocks still queued stay there, and their tickets keep
        // state 0.
        if (ended())
            break;
        auto item = std::move(port->queue.front());
        port->queue.pop_front();
        // queuedBytes falls as soon as a block is taken, so the pool check in InputData counts
        // only blocks still waiting.
        port->queuedBytes -= item.first.size();
        // Marks a block in flight while the lock is released, so flush keeps waiting after the
        // queue empties.
        port->decoding = true;
        // Callback and user are read under the lock and used unlocked. A callback can therefore
        // call PlayM4 functions without blocking on the non-recursive mutex, and a concurrent
        // SetDisplayCallBackEx takes effect from the next block.
        const PlayM4_DisplayCallbackEx callback = port->callback;
        void* user = port->user;
        lock.unlock();

        // Decode: a frame block is a header and the YV12 picture.
        bool shown = false;
        const std::vector<std::uint8_t>& block = item.first;
        FrameBlockHeader h;
        if (block.size() >= sizeof h) {
            std::memcpy(&h, block.data(), sizeof h);
            // A block is shown only if every field agrees. For example, a 4x4 frame needs
            // payloadLength 16+2*2*2=24 and a block of exactly sizeof h + 24 bytes; one extra byte
            // rejects it.
            const bool valid = std::memcmp(h.magic, "IRVF", 4) == 0 && h.width >= 2 && h.height >= 2
                               && h.width <= 8192 && h.height <= 8192
                               && h.payloadLength == yv12Size(static_cast<int>(h.width), static_cast<int>(h.height))
                               && block.size() == sizeof h + h.payloadLength;
            // A valid block with no callback counts as not shown.
            if (valid && callback) {
                // The picture is shown from the block itself: no copy per frame.
                DISPLAY_INFO info;
                info.port = index;
                // The pointer refers into item, which lives until the end of this iteration, so it
                // is usable only during the callback.
                info.buffer = reinterpret_cast<char*>(item.first.data() + sizeof h);
                info.bufferLength = h.payloadLength;
                info.width = static_cast<int>(h.width);
                info.height = static_cast<int>(h.height);
                info.timeStampMs = h.timeStampMs;
                info.pictureType = PLAYM4_PICTURE_YV12;
                info.user = user;
                callback(&info);
                shown = true;
            }
        }

        lock.lock();
        port->decoding = false;
        // State 1 means shown, 2 means dropped or rejected. settle in simhooks waits for a nonzero
        // state.
        item.second->state = shown ? 1 : 2;
        st.changed.notify_all();
    }
    st.changed.notify_all();
}

}  // namespace

// Takes the lowest free index and installs a fresh Port object. No queue, generation or error
// carries over from an earlier user of the slot. A null pointer fails without resolving a port.
bool PlayM4_GetPort(int* port)
{
    PlayerCall call("PlayM4_GetPort", -1);
    if (!port)
        return call.finish(false);
    for (int i = 0; i < PLAYM4_PORT_COUNT; ++i) {
        if (call.st.ports[i] && call.st.ports[i]->taken)
            continue;
        call.st.ports[i] = std::make_shared<Port>();
        call.st.ports[i]->taken = true;
        *port = i;
        // Set after the choice, so the record shows the port that was handed out and finish clears
        // its error.
        call.rec.handle = i;
        call.p = call.st.ports[i];
        return call.finish(true);
    }
    // All PLAYM4_PORT_COUNT slots are taken; no port gets an error code.
    return call.finish(false);
}

bool PlayM4_SetStreamOpenMode(int port, std::uint32_t mode)
{
    PlayerCall call("PlayM4_SetStreamOpenMode", port);
    if (!call.p)
        return call.finish(false);
    // Only modes 0 and 1 pass. The mode value itself is not stored, only that one was set.
    if (mode > 1)
        return call.finish(false, PLAYM4_ERR_PARAMETER);
    if (call.p->open)
        return call.finish(false, PLAYM4_ERR_ORDER);
    call.p->modeSet = true;
    return call.finish(true);
}

bool PlayM4_OpenStream(int port, const std::uint8_t* header, std::uint32_t headerSize, std::uint32_t bufferPoolSize)
{
    PlayerCall call("PlayM4_OpenStream", port);
    if (!call.p)
        return call.finish(false);
    if (!header || headerSize == 0 || bufferPoolSize == 0)
        return call.finish(false, PLAYM4_ERR_PARAMETER);
    // Order required: SetStreamOpenMode, then OpenStream, and OpenStream once until CloseStream.
    if (call.p->open || !call.p->modeSet)
        return call.finish(false, PLAYM4_ERR_ORDER);
    StreamHeaderBlock h;
    // The header must be exactly one StreamHeaderBlock; shorter or longer input is a header error.
    if (headerSize != sizeof h)
        return call.finish(false, PLAYM4_ERR_STREAM_HEADER);
    std::memcpy(&h, header, sizeof h);
    if (std::memcmp(h.magic, "IRVH", 4) != 0 || h.version != 1 || h.pictureType != PLAYM4_PICTURE_YV12)
        return call.finish(false, PLAYM4_ERR_STREAM_HEADER);
    // The stored width and height are not compared with frame blocks later; each block is checked
    // against its own header.
    call.p->open = true;
    call.p->poolSize = bufferPoolSize;
    call.p->width = static_cast<int>(h.width);
    call.p->height = static_cast<int>(h.height);
    call.p->device = static_cast<int>(h.device);
    call.p->channel = static_cast<int>(h.channel);
    return call.finish(true);
}

bool PlayM4_SetDisplayCallBackEx(int port, PlayM4_DisplayCallbackEx callback, void* user)
{
    PlayerCall call("PlayM4_SetDisplayCallBackEx", port);
    if (!call.p)
        return call.finish(false);
    // Can be replaced at any time, null included. A null callback leaves frames undisplayed.
    call.p->callback = callback;
    call.p->user = user;
    return call.finish(true);
}

bool PlayM4_SetDisplayBuf(int port, std::uint32_t count)
{
    PlayerCall call("PlayM4_SetDisplayBuf", port);
    if (!call.p)
        return call.finish(false);
    // Only the range 1 to 50 is checked; the count is stored.
    if (count < 1 || count > 50)
        return call.finish(false, PLAYM4_ERR_PARAMETER);
    call.p->displayBuffers = count;
    return call.finish(true);
}

bool PlayM4_Play(int port, void* window)
{
    PlayerCall call("PlayM4_Play", port);
    if (!call.p)
        return call.finish(false);
    if (!call.p->open)
        return call.finish(false, PLAYM4_ERR_ORDER);
    // Calling Play again while playing succeeds without starting a second thread.
    if (call.p->playing)
        return call.finish(true);
    call.p->playing = true;
    call.p->stopRequested = false;
    const int generation = ++call.p->generation;
    // The thread gets its own shared_ptr, so the Port outlives FreePort resetting the slot.
    call.p->thread = std::thread(playerLoop, call.p, port, generation);
    return call.finish(true);
}

// Playing is not required. Blocks queued before Play are decoded once the thread starts.
bool PlayM4_InputData(int port, const std::uint8_t* data, std::uint32_t length)
{
    PlayerCall call("PlayM4_InputData", port);
    if (!call.p)
        return call.finish(false);
    if (!data || length == 0)
        return call.finish(false, PLAYM4_ERR_PARAMETER);
    if (!call.p->open)
        return call.finish(false, PLAYM4_ERR_ORDER);
    Port& p = *call.p;
    if (call.st.validChannel(p.device, p.channel)) {
        Device& d = call.st.devices[p.device];
        // Refusal set by refuseStreamInput: each call consumes one count and fails with the
        // configured error before anything is queued. Channels are 1-based.
        if (d.refuseBlocks[p.channel - 1] > 0) {
            --d.refuseBlocks[p.channel - 1];
            return call.finish(false, d.refuseError[p.channel - 1]);
        }
    }
    // Bounded by the pool size; an empty queue always takes one block.
    if (!p.queue.empty() && p.queuedBytes + length > p.poolSize)
        return call.finish(false, PLAYM4_ERR_BUFFER_FULL);
    auto ticket = std::make_shared<Ticket>();
    p.queue.emplace_back(std::vector<std::uint8_t>(data, data + length), ticket);
    p.queuedBytes += length;
    // Lets settle skip waiting for blocks queued on a port that is not decoding.
    ticket->playing = p.playing;
    collectTicket(ticket);
    call.st.changed.notify_all();
    // Input is not recorded call by call: a stream makes many.
    call.p->lastError = PLAYM4_ERR_NONE;
    return true;
}

std::uint32_t PlayM4_GetLastError(int port)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Does not go through PlayerCall, so this query is never recorded.
    if (port < 0 || port >= PLAYM4_PORT_COUNT || !st.ports[port] || !st.ports[port]->taken)
        return PLAYM4_ERR_PORT;
    return st.ports[port]->lastError;
}

bool PlayM4_Stop(int port)
{
    PlayerCall call("PlayM4_Stop", port);
    // Stop succeeds on any taken port, whether or not it is playing.
    if (!call.p)
        return call.finish(false);
    stopPort(call.lock, port);
    return call.finish(true);
}

bool PlayM4_CloseStream(int port)
{
    PlayerCall call("PlayM4_CloseStream", port);
    if (!call.p)
        return call.finish(false);
    if (call.p->playing)
        stopPort(call.lock, port);
    call.p->open = false;
    // Clearing modeSet means reopening needs SetStreamOpenMode again.
    call.p->modeSet = false;
    return call.finish(true);
}

bool PlayM4_FreePort(int port)
{
    PlayerCall call("PlayM4_FreePort", port);
    if (!call.p)
        return call.finish(false);
    // A thread that is still joinable is stopped even when playing is already false.
    if (call.p->playing || call.p->thread.joinable())
        stopPort(call.lock, port);
    call.p->taken = false;
    // The slot is emptied; a later GetPort creates a new Port here.
    call.st.ports[port].reset();
    return call.finish(true);
}
