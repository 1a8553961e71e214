// Connections to an X server whose loss ends their own use, not the process.
//
// Xlib meets a server that went away (the server ended, its socket broke) as an I/O error on the
// connection, and hands it to the one I/O error handler of the process, whose default calls
// exit() on whichever thread met it: the exit handlers then run beside threads still at work. A
// connection opened or registered here stops at a handler of ours instead (the connections of
// everyone else still go on to the handler that was there before), and where Xlib would end the
// process, the connection only takes note: Xlib's calls on it return at once from then on, with
// nothing read, and lost() answers true. The user then ends its use and closes it (closeDisplay,
// from any thread). Needs Xlib's exit handler (libX11 1.7 or later).
//
// A write to a server whose end is gone raises SIGPIPE, whose default ends the process before
// Xlib sees the error: the first connection opened or registered here sets SIGPIPE ignored, unless
// the process gave it a disposition of its own. The write then fails (EPIPE) and Xlib meets the
// loss as above. Children started afterwards inherit the ignored signal across exec unless their
// start sets it back (the Win32 stand-in's CreateProcess does).
//
// Threading: every function may be called from any thread; a connection is closed once no call on
// it runs.
#pragma once

struct _XDisplay;

#pragma GCC visibility push(default)

namespace qev::xloss {

// XOpenDisplay(name), registered below at once (the calls that check the server's extensions
// meet a loss too); null when the display can't be opened.
_XDisplay* openDisplay(const char* name);
// d's lost server ends only d's use, until closeDisplay(d). onLost(data), when given, runs once,
// on the thread whose call met the loss and inside Xlib: it may only take note (no Xlib call).
void surviveLoss(_XDisplay* d, void (*onLost)(void*) = nullptr, void* data = nullptr);
// True once d (registered) met the loss of its server.
bool lost(_XDisplay* d);
// Ends d's registration and closes it: on a lost connection too, whichever thread met the loss.
void closeDisplay(_XDisplay* d);

}  // namespace qev::xloss

#pragma GCC visibility pop
