/*
 * Plays the source side of one XDND drop on a separate X connection, synchronously in the calling
 * thread. XdndDropFiles checks the target's announced version, takes the selection, sends enter
 * and position, and waits for the status reply before it sends drop or leave. After a drop, Pump
 * keeps serving the target's requests for the URI list until the finished message arrives or time
 * runs out. The order matters: the selection has an owner before the target first hears of the
 * drag, and the source window lives until the exchange ends.
 */
#include "script/testing/XdndDrop.h"
#include "script/testing/WaitFor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// The protocol version we speak; targets announce theirs in XdndAware.
constexpr long kXdndVersion = 5;

// Atoms are numbers the X server hands out per name, so both sides of the drag see the same
// values. Passing False creates a name that does not exist yet, so a comparison with one of these
// fields is never a comparison with None.
struct Atoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, actionCopy, uriList;
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)), enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)), status(XInternAtom(d, "XdndStatus", False)),
          leave(XInternAtom(d, "XdndLeave", False)), drop(XInternAtom(d, "XdndDrop", False)),
          finished(XInternAtom(d, "XdndFinished", False)), selection(XInternAtom(d, "XdndSelection", False)),
          actionCopy(XInternAtom(d, "XdndActionCopy", False)),
          uriList(XInternAtom(d, "text/uri-list", False)) {}
};

// The version the window announces in XdndAware; 0 when it announces none.
long AwareVersion(Display* display, ::Window window, Atom aware) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Reads at most one 32-bit unit. Xlib delivers format 32 items as long, even where long has 64
    // bits, hence the cast below. A property that is absent, empty or of another format leaves the
    // version at 0.
    if (XGetWindowProperty(display, window, aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1 && format == 32)
        version = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return version;
}

// The five longs become the payload of a format 32 client message. With an empty event mask the
// server delivers it to the client that created the target window, whatever events that client
// selected.
void SendClient(Display* display, ::Window target, Atom type, const long (&values)[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = values[i];
    XSendEvent(display, target, False, NoEventMask, &event);
    // XSendEvent only queues the request in Xlib's buffer; the flush passes it to the server
    // without waiting for a later call to do so.
    XFlush(display);
}

// Handles the events that come until `done` holds (each event is offered to it first), at most
// `limit`; false when the time ran out.
bool Pump(Display* display, std::chrono::milliseconds limit, const std::function<bool(XEvent&)>& done) {
    const auto end = WaitEnd(limit);
    for (;;) {
        // Queued events are drained before the clock is looked at, so an answer that has already
        // arrived counts even when the limit has just passed. Events that `done` turns down are
        // dropped.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (done(event)) return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        // Sleeps until the connection has data, for 100 ms at most, then goes round again. The
        // result of poll is not needed, because XPending and the remaining time decide what
        // happens next.
        poll(&wait, 1, int(std::min<long long>(left.count(), 100)));
    }
}

} // namespace

std::string XdndUriList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        list += "file://";
        // The byte has to be unsigned: a UTF-8 byte such as 0xC3 would otherwise be negative and
        // print as more than two hex digits.
        for (const unsigned char c : path) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (plain) {
                list += char(c);
            } else {
                // Room for the percent sign, two hex digits and the terminating null.
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                list += escaped;
            }
        }
        list += "\r\n";
    }
    return list;
}

bool XdndDropFiles(unsigned long target, int x, int y, const std::vector<std::string>& paths,
                   std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("no X display");
    const Atoms atoms(display);
    const ::Window root = DefaultRootWindow(display);
    // The lower of both versions is used: a target that announces 4 is addressed with 4, one that
    // announces more than 5 with 5. A window without the property gives 0 and ends in the failure
    // below.
    const long version = std::min(AwareVersion(display, target, atoms.aware), kXdndVersion);
    if (version < 3) {
        XCloseDisplay(display);
        return fail("window " + std::to_string(target) + " does not announce XdndAware (version 3 or more)");
    }
    // The drag source: an unmapped window that owns the selection and hears the target's replies.
    const ::Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    const std::string data = XdndUriList(paths);

    // Stays empty as long as nothing went wrong; the end of the function takes an empty text for
    // success.
    std::string why;
    bool accepted = false, finished = false;
    const long sourceId = long(source);
    // The version sits in the top byte of the second value. Bit 0 stays clear, which tells the
    // target that the types are listed in this message and not in a property; here one type and
    // two empty places.
    SendClient(display, target, atoms.enter, {sourceId, version << 24, long(atoms.uriList), 0, 0});
    // The point is packed with x in the high 16 bits and y in the low ones: (100, 50) gives
    // 6553650. The mask keeps a negative y from overwriting the x half.
    SendClient(display, target, atoms.position,
               {sourceId, 0, (long(x) << 16) | (long(y) & 0xFFFF), CurrentTime, long(atoms.actionCopy)});
    const bool answered = Pump(display, std::chrono::seconds(10), [&](XEvent& event) {
        if (event.type != ClientMessage || event.xclient.message_type != atoms.status) return false;
        // Bit 0 of the second value is the target's yes or no to a drop at this point.
        accepted = (event.xclient.data.l[1] & 1) != 0;
        return true;
    });
    if (!answered) {
        why = "the target gave no XdndStatus";
    } else if (!accepted) {
        // A refused drag still has to be closed: leave tells the target to forget the state it set
        // up on enter.
        SendClient(display, target, atoms.leave, {sourceId, 0, 0, 0, 0});
        why = "the target refused the drop";
    } else {
        SendClient(display, target, atoms.drop, {sourceId, 0, CurrentTime, 0, 0});
        // The target asks for the list (possibly more than once), then says it finished.
        Pump(display, std::chrono::seconds(30), [&](XEvent& event) {
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // None as the property means refusal. It stays so for a request of another type or
                // selection, so the requestor gets an answer in either case and does not wait for
                // one.
                reply.xselection.property = None;
                if (request.selection == atoms.selection && request.target == atoms.uriList &&
                    request.property != None) {
                    // The data has to be on the requestor's window before the notify goes out,
                    // since the notify is its signal to read the property.
                    XChangeProperty(display, request.requestor, request.property, atoms.uriList, 8,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                                    int(data.size()));
                    reply.xselection.property = request.property;
                }
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
                // Returning false keeps the pump running, so the list can be served again until
                // the finished message comes.
                return false;
            }
            if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
                finished = true;
                return true;
            }
            return false;
        });
        if (!finished) why = "the target never said XdndFinished";
    }
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    if (!why.empty()) return fail(why);
    return true;
}
