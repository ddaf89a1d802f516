// The application object and the screen cursor.
//
// There is one user-interface thread. Long work stays responsive by calling
// Application().ProcessMessages() at fixed points; what that does is a hook: the Qt
// application installs its event processing, headless programs leave it empty.
// Handlers run by the hook therefore run nested inside the caller. The hook belongs to
// the thread that installed it (the user-interface thread): called from any other
// thread, ProcessMessages does nothing, as a worker thread has no window messages to
// handle. So code shared with worker threads (the FTP component's notifications) may
// call it freely.
//
// The default error box (ShowException) and the cursor go through the dialog service
// of dialogs.h, so tests see them in the headless back end's record.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "platform/dialogs.h"

namespace vrln {

class TApplication {
public:
    // Text of the task-bar button; also the caption of the default error box.
    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string Title) { FTitle = std::move(Title); }

    // Handles pending window messages by running the installed hook (none, or another
    // thread than the hook's: nothing).
    void ProcessMessages();
    // Installs the hook for the calling thread; returns the previous one.
    std::function<void()> SetProcessMessagesHook(std::function<void()> Hook);

    // The default error box: the exception's message, a period added when it ends
    // in none of ". ! ?", in an OK message box with the error icon, captioned with
    // the title.
    void ShowException(const std::exception& E);
    // What the message loop does with an exception that escaped a handler: shows it
    // with ShowException. A non-standard exception shows a generic text.
    void HandleException(std::exception_ptr E);

private:
    std::string FTitle;
    std::function<void()> FProcessMessages;
    std::atomic<std::thread::id> FHookThread;
};

TApplication& Application();

// The application-wide mouse cursor. Setting it tells the dialog service, which
// shows it over every window of the program.
class TScreen {
public:
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Cursor);

private:
    TCursor FCursor = crDefault;
};

TScreen& Screen();

// Sets the screen cursor for its lifetime and puts back the one it found, so that
// nested guards (an hourglass inside an hourglass) restore correctly and an exception
// never leaves the hourglass behind.
class TCursorGuard {
public:
    explicit TCursorGuard(TCursor Cursor = crHourGlass) : FPrevious(Screen().Cursor()) { Screen().SetCursor(Cursor); }
    ~TCursorGuard() { Screen().SetCursor(FPrevious); }
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;

private:
    TCursor FPrevious;
};

}  // namespace vrln
