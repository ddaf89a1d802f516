/*
 * Holds the application's message-processing hook and its error box. ProcessMessages runs the hook
 * only on the thread that installed it. HandleException rethrows the stored exception and shows it
 * through ShowException, using a fixed text for non-standard ones. Application() and Screen() each
 * return one function-local instance, created on first use.
 */
#include "platform/application.h"

namespace vrln {

void TApplication::ProcessMessages() {
    // Any other thread, and any call before a hook was ever installed, returns here without
    // running anything.
    if (FHookThread.load() != std::this_thread::get_id()) return;
    if (FProcessMessages) FProcessMessages();
}

std::function<void()> TApplication::SetProcessMessagesHook(std::function<void()> Hook) {
    FHookThread.store(std::this_thread::get_id());
    // After the swap, Hook holds the previous hook, which is returned so a caller can put it back.
    std::swap(FProcessMessages, Hook);
    return Hook;
}

void TApplication::ShowException(const std::exception& E) {
    std::string text = E.what();
    // A message such as "Timed out" is shown as "Timed out.", while "Done!" stays as it is.
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
    MessageBox(text, FTitle, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("Erreur inconnue"));
    }
}

TApplication& Application() {
    static TApplication application;
    return application;
}

void TScreen::SetCursor(TCursor Cursor) {
    if (Cursor == FCursor) return;
    FCursor = Cursor;
    Dialogs().CursorChanged(Cursor);
}

TScreen& Screen() {
    static TScreen screen;
    return screen;
}

}  // namespace vrln
