/*
 * Lets processes of one user find each other's windows, message them and wait for their end, over
 * local sockets. The owner publishes a window as a listening socket whose file name carries all
 * that a search needs; a thread per endpoint accepts connections and answers one request on each.
 * The other side lists the folder, picks a name, connects through ConnectLive and sends a
 * WireRequest. Posts and sends get a WireReply, while a watch gets none and ends when the
 * connection closes. UnpublishWindow must run before an endpoint is destroyed, since its thread
 * has to be joined or detached first.
 */
#include "platform/win/WindowEndpoints.h"

#include "platform/net/LocalSockets.h"
#include "platform/win/MessageSink.h"
#include "platform/win/RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x4B574D31; // "KWM1"
// Bounds connecting and each request, so a silent partner cannot hold the listening thread for
// good. Waits that may last are freed from it by setting the timeout to 0.
constexpr int kIoTimeoutMs = 5000;
// The highest message number taken from another process: Answer lets 0x7FFF through and refuses
// 0x8000.
constexpr UINT kLastSystemMessage = 0x7FFF;

enum RequestKind : uint32_t { kPost = 1, kSend = 2, kWatch = 3 };

// Sent as raw memory, so both ends must agree on the layout. Reserved brings the four 32-bit
// fields to 16 bytes, which puts WParam on an 8-byte boundary without padding; the whole is 32
// bytes. Change Magic along with the layout.
struct WireRequest {
    uint32_t Magic = kMagic;
    uint32_t Kind = 0;
    uint32_t Message = 0;
    uint32_t Reserved = 0;
    uint64_t WParam = 0;
    int64_t LParam = 0;
};

struct WireReply {
    uint32_t Magic = kMagic;
    uint32_t Delivered = 0;
    int64_t Result = 0;
};

// "w<class hash>-<caption hash>-<process>-<handle>".
struct EndpointName {
    std::string ClassHash;
    std::string CaptionHash;
    std::string Process;
    std::string Identity;
};

// Splits at the dashes after the "w" and wants exactly four parts, so no part may hold a dash
// itself. "wa1-b2-412-16" gives class a1, caption b2, process 412 and identity "412-16". On false,
// parsed is left as it was.
bool ParseName(const std::string& name, EndpointName& parsed) {
    if (name.size() < 2 || name[0] != 'w')
        return false;
    std::vector<std::string> parts;
    size_t start = 1;
    for (size_t dash; (dash = name.find('-', start)) != std::string::npos; start = dash + 1)
        parts.push_back(name.substr(start, dash - start));
    parts.push_back(name.substr(start));
    if (parts.size() != 4)
        return false;
    parsed = {parts[0], parts[1], parts[2], parts[2] + "-" + parts[3]};
    return true;
}

std::string OwnProcess() {
    return std::to_string(::getpid());
}

// Owns the descriptor of the runtime folder for one lookup; a copy would close it twice. Fd() is
// negative when the folder could not be opened, and the listing is then empty.
class Folder {
public:
    Folder() : fd_(OpenRuntimeFolder()) {}
    ~Folder() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int Fd() const { return fd_; }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // fdopendir takes over the descriptor it gets and closedir closes it, so it is given a
        // duplicate and fd_ stays usable for connecting. The duplicate shares the read position of
        // fd_, so a Folder serves one listing; callers make a new one for each lookup.
        const int copy = fd_ >= 0 ? ::dup(fd_) : -1;
        DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!listing) {
            if (copy >= 0)
                ::close(copy);
            return names;
        }
        while (const dirent* entry = ::readdir(listing))
            if (entry->d_name[0] == 'w')
                names.push_back(entry->d_name);
        ::closedir(listing);
        return names;
    }

    std::string NameOf(const std::string& identity) const {
        EndpointName parsed;
        for (const std::string& name : Names())
            if (ParseName(name, parsed) && parsed.Identity == identity)
                return name;
        return {};
    }

private:
    int fd_;
};

// A connection to a live endpoint of this user's process, or -1: the socket of an ended
// process is removed, and one held by another user is not talked to.
int ConnectLive(const Folder& folder, const std::string& name) {
    const int socket = LocalConnect(folder.Fd(), name, kIoTimeoutMs);
    if (socket < 0) {
        // Refused means that the socket file is there but nobody listens. Other errors, such as a
        // timeout, leave the file alone, as its owner may still run.
        if (errno == ECONNREFUSED)
            ::unlinkat(folder.Fd(), name.c_str(), 0);
        return -1;
    }
    LocalPeer peer;
    EndpointName parsed;
    if (!LocalPeerOf(socket, peer) || peer.Uid != ::geteuid() || !ParseName(name, parsed) ||
        std::to_string(peer.Pid) != parsed.Process) {
        PlatformLog("The window socket " + name + " is held by user " + std::to_string(peer.Uid) +
                    ", process " + std::to_string(peer.Pid) + ", and is not used");
        LocalClose(socket);
        return -1;
    }
    return socket;
}

void Reply(int socket, bool delivered, LRESULT result) {
    WireReply reply;
    reply.Delivered = delivered ? 1 : 0;
    reply.Result = result;
    LocalSendAll(socket, &reply, sizeof reply);
}

} // namespace

// Lock guards Stopped and Watchers, which the listening thread and the remover both use. The
// thread closes Listener and FolderFd when its loop ends.
class WindowEndpoint {
public:
    HWND Window = nullptr;
    int FolderFd = -1;
    std::string Name;
    int Listener = -1;
    std::thread Listening;
    std::mutex Lock;
    bool Stopped = false;
    std::vector<int> Watchers; // connections held open until the window goes

    void Listen();
    void Answer(int socket);
};

void WindowEndpoint::Listen() {
    for (;;) {
        const int socket = LocalAccept(Listener);
        {
            std::lock_guard<std::mutex> guard(Lock);
            // Checked after each accept and before the answer, so a connection that comes in once
            // the window is withdrawn is closed without its request being read.
            if (Stopped) {
                LocalClose(socket);
                break;
            }
        }
        if (socket >= 0)
            Answer(socket);
        else if (errno != ECONNABORTED) {
            PlatformLog("The window socket " + Name +
                        " takes no more messages: " + std::strerror(errno));
            break;
        }
    }
    // Closed here, not by the remover, which may be this thread's own procedure.
    LocalClose(Listener);
    ::close(FolderFd);
}

void WindowEndpoint::Answer(int socket) {
    LocalSetTimeout(socket, kIoTimeoutMs);
    LocalPeer peer;
    if (!LocalPeerOf(socket, peer) || peer.Uid != ::geteuid()) {
        PlatformLog("A window message from user " + std::to_string(peer.Uid) + ", process " +
                    std::to_string(peer.Pid) + ", was dropped");
        LocalClose(socket);
        return;
    }
    WireRequest request;
    // A finder only connects and hangs up.
    if (!LocalReceiveAll(socket, &request, sizeof request) || request.Magic != kMagic) {
        LocalClose(socket);
        return;
    }
    if (request.Kind == kWatch) {
        std::lock_guard<std::mutex> guard(Lock);
        // Waiters that gave up are let go, so repeated waits hold no descriptors.
        std::erase_if(Watchers, [](int watcher) {
            if (!LocalHungUp(watcher))
                return false;
            LocalClose(watcher);
            return true;
        });
        // The window may have gone since this connection was accepted. UnpublishWindow has then
        // already emptied the list, and a socket added now would never be closed, leaving its
        // waiter hanging.
        if (Stopped)
            LocalClose(socket);
        else
            Watchers.push_back(socket);
        return;
    }
    // Refused requests still get a reply, with Delivered 0, so the sender fails at once instead of
    // running into its timeout.
    if ((request.Kind != kPost && request.Kind != kSend) || request.Message < WM_USER ||
        request.Message > kLastSystemMessage) {
        Reply(socket, false, 0);
        LocalClose(socket);
        return;
    }
    if (request.Kind == kPost) {
        DeliverFromOtherProcess(Window, request.Message, request.WParam,
                                static_cast<LPARAM>(request.LParam), [](bool, LRESULT) {});
        Reply(socket, true, 0);
        LocalClose(socket);
        return;
    }
    // The callback owns the socket from here on and holds it by value, since it may run after
    // Answer has returned. The sender waits until it replies and closes.
    DeliverFromOtherProcess(Window, request.Message, request.WParam,
                            static_cast<LPARAM>(request.LParam),
                            [socket](bool delivered, LRESULT result) {
                                Reply(socket, delivered, result);
                                LocalClose(socket);
                            });
}

std::shared_ptr<WindowEndpoint> PublishWindow(HWND window, const std::string& className,
                                              const std::string& caption) {
    const std::string shown = className + " \"" + caption + "\"";
    const int folder = OpenRuntimeFolder();
    if (folder < 0) {
        PlatformLog("The window " + shown + " is not published to other processes");
        return nullptr;
    }
    auto endpoint = std::make_shared<WindowEndpoint>();
    endpoint->Window = window;
    endpoint->FolderFd = folder;
    // The handle is written as an unsigned decimal, so it brings no dash into the name. Process
    // 412 with handle 16 ends in "-412-16".
    endpoint->Name = "w" + RuntimeNameHash(className) + "-" + RuntimeNameHash(caption) + "-" +
                     OwnProcess() + "-" + std::to_string(reinterpret_cast<uintptr_t>(window));
    endpoint->Listener = LocalListen(folder, endpoint->Name);
    if (endpoint->Listener < 0) {
        PlatformLog("The window " + shown +
                    " is not published to other processes: " + std::strerror(errno));
        ::close(folder);
        return nullptr;
    }
    // The thread keeps the endpoint until its loop ends.
    endpoint->Listening = std::thread([endpoint] { endpoint->Listen(); });
    return endpoint;
}

void UnpublishWindow(WindowEndpoint& endpoint) {
    std::vector<int> watchers;
    {
        std::lock_guard<std::mutex> guard(endpoint.Lock);
        if (endpoint.Stopped)
            return;
        // Set before the listener is stopped, so an accept that returns because of it finds
        // Stopped and ends the loop without logging an error. A second call returns above.
        endpoint.Stopped = true;
        watchers.swap(endpoint.Watchers);
        ::unlinkat(endpoint.FolderFd, endpoint.Name.c_str(), 0);
        LocalStopListening(endpoint.Listener);
    }
    // A thread cannot join itself. When the window is removed from within its own listening
    // thread, that thread is detached and finishes its loop later, kept valid by its own reference
    // to the endpoint.
    if (endpoint.Listening.get_id() == std::this_thread::get_id())
        endpoint.Listening.detach();
    else if (endpoint.Listening.joinable())
        endpoint.Listening.join();
    // Closing these is what wakes the waiters. The name is already unlinked, so they do not find
    // this socket again when they look.
    for (const int watcher : watchers)
        LocalClose(watcher);
}

std::string FindPublishedWindow(const char* className, const char* caption) {
    const Folder folder;
    if (folder.Fd() < 0)
        return {};
    const std::string classHash = className ? RuntimeNameHash(className) : "";
    const std::string captionHash = caption ? RuntimeNameHash(caption) : "";
    EndpointName parsed;
    for (const std::string& name : folder.Names()) {
        // Windows of this process are skipped. Only a null argument matches anything; an empty
        // caption is hashed and compared like any other.
        if (!ParseName(name, parsed) || parsed.Process == OwnProcess() ||
            (className && parsed.ClassHash != classHash) ||
            (caption && parsed.CaptionHash != captionHash))
            continue;
        const int socket = ConnectLive(folder, name);
        if (socket < 0)
            continue;
        LocalClose(socket);
        return parsed.Identity;
    }
    return {};
}

bool PublishedWindowAlive(const std::string& identity) {
    const Folder folder;
    const std::string name = folder.NameOf(identity);
    if (name.empty())
        return false;
    // Connecting is the whole test: no request is sent, so the window's procedure does not run.
    const int socket = ConnectLive(folder, name);
    LocalClose(socket);
    return socket >= 0;
}

bool DeliverToPublished(const std::string& identity, UINT message, WPARAM wParam, LPARAM lParam,
                        bool wait, LRESULT& result) {
    const Folder folder;
    const std::string name = folder.NameOf(identity);
    const int socket = name.empty() ? -1 : ConnectLive(folder, name);
    if (socket < 0)
        return false;
    WireRequest request;
    request.Kind = wait ? kSend : kPost;
    request.Message = message;
    request.WParam = wParam;
    request.LParam = lParam;
    WireReply reply;
    bool answered = LocalSendAll(socket, &request, sizeof request);
    // A sent message waits as long as its procedure runs; the end of the receiving process
    // ends the wait.
    if (answered && wait)
        LocalSetTimeout(socket, 0);
    // result is written only on success. False covers a missing window and a refused message, but
    // also a lost or late reply, so it does not prove that the message never ran.
    answered = answered && LocalReceiveAll(socket, &reply, sizeof reply) && reply.Magic == kMagic &&
               reply.Delivered == 1;
    LocalClose(socket);
    if (answered)
        result = static_cast<LRESULT>(reply.Result);
    return answered;
}

void WaitForPublishedGone(const std::string& identity) {
    // Again after each end of the watch: a caption change publishes the window anew.
    for (;;) {
        const Folder folder;
        const std::string name = folder.NameOf(identity);
        const int socket = name.empty() ? -1 : ConnectLive(folder, name);
        if (socket < 0)
            return;
        WireRequest request;
        request.Kind = kWatch;
        if (LocalSendAll(socket, &request, sizeof request)) {
            LocalSetTimeout(socket, 0);
            char never;
            // No byte is ever sent on a watch, so this returns when the other end closes: the
            // window was withdrawn or its process ended. The next round looks the identity up
            // again.
            LocalReceiveAll(socket, &never, 1);
        }
        LocalClose(socket);
    }
}
