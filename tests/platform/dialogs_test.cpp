/*
 * Exercises the dialog layer and the application object through THeadlessDialogs. That service
 * records every question it is asked and answers from a queue filled by Push; when the queue is
 * empty it gives the question's default, or a cancel for a file prompt. DialogsTest installs a
 * fresh recorder for each test through TScopedDialogService, and Last() reads the newest question,
 * so a test can script answers and then inspect the titles, captions, icons and results that were
 * produced. Other tests swap the global service with SetDialogService, check an unattended
 * service, and drive the application title, the ProcessMessages hook, the error box and the cursor
 * guards.
 */
#include "platform/dialogs.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "platform/application.h"
#include "testkit/testkit.h"

using namespace vrln;
using vrln::testkit::ScopedPrefix;

namespace {

// Collects the captions in display order, so a whole button set compares in one check.
std::vector<std::string> Captions(const TDialogQuestion& q) {
    std::vector<std::string> out;
    for (const TDialogButton& b : q.Buttons) out.push_back(b.Caption);
    return out;
}

class DialogsTest : public ::testing::Test {
protected:
    // Installed is declared after Headless, so the recorder already exists when Installed is built
    // from it.
    std::shared_ptr<THeadlessDialogs> Headless = std::make_shared<THeadlessDialogs>();
    TScopedDialogService Installed{Headless};
    // Needs at least one recorded question.
    const TDialogQuestion& Last() const { return Headless->Questions().back(); }
};

TEST_F(DialogsTest, MessageDialogKindsHaveFrenchTitlesAndButtons) {
    // No answer is scripted, so Default is also what MessageDlg returns. A Cancel of 0 means the
    // question has no cancel result.
    struct Case {
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        const char* Title;
        std::vector<std::string> Captions;
        TDialogIcon Icon;
        int Default;
        int Cancel;
    } cases[] = {
        {mtError, {mbOK}, "Erreur", {"OK"}, TDialogIcon::diError, mrOk, mrOk},
        {mtInformation, {mbOK}, "Information", {"OK"}, TDialogIcon::diInformation, mrOk, mrOk},
        {mtConfirmation, {mbYes, mbNo}, "Confirmation", {"&Oui", "&Non"}, TDialogIcon::diQuestion, mrYes, mrNo},
        // Display order follows the button kinds, not the order they were listed in.
        {mtWarning,
         {mbCancel, mbYes, mbNo},
         "Avertissement",
         {"&Oui", "&Non", "Annuler"},
         TDialogIcon::diWarning,
         mrYes,
         mrCancel},
        {mtError,
         {mbAbort, mbRetry, mbIgnore},
         "Erreur",
         {"&Abandonner", "&Réessayer", "&Ignorer"},
         TDialogIcon::diError,
         mrRetry,
         0},
        {mtInformation, {}, "Information", {"OK"}, TDialogIcon::diInformation, mrOk, mrOk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageDlg("texte", c.Type, c.Buttons), c.Default) << c.Title;
        const TDialogQuestion& q = Last();
        EXPECT_EQ(q.Kind, TDialogKind::dkMessage);
        EXPECT_EQ(q.Title, c.Title);
        EXPECT_EQ(q.Text, "texte");
        EXPECT_EQ(Captions(q), c.Captions) << c.Title;
        EXPECT_EQ(q.Icon, c.Icon) << c.Title;
        EXPECT_EQ(q.DefaultResult, c.Default) << c.Title;
        EXPECT_EQ(q.CancelResult, c.Cancel) << c.Title;
    }
}

TEST_F(DialogsTest, ScriptAnswersInOrderThenDefaults) {
    // Answers are used first in, first out: the first question gets mrNo and the second gets
    // mrYes.
    Headless->Push(TDialogAnswer::Button(mrNo));
    Headless->Push(TDialogAnswer::Button(mrYes));
    EXPECT_EQ(MessageDlg("Voulez-vous fermer la connexion à Internet ?", mtConfirmation, {mbYes, mbNo}), mrNo);
    EXPECT_EQ(MessageDlg("encore ?", mtConfirmation, {mbYes, mbNo}), mrYes);
    EXPECT_EQ(Headless->Pending(), 0u);
    EXPECT_EQ(MessageDlg("et encore ?", mtConfirmation, {mbNo, mbCancel}), mrNo) << "first button when no OK/Yes/Retry";
    ASSERT_EQ(Headless->Questions().size(), 3u);
    EXPECT_EQ(Headless->Questions()[0].Text, "Voulez-vous fermer la connexion à Internet ?");
}

TEST_F(DialogsTest, ScriptThatDoesNotFitTheQuestionIsAnError) {
    Headless->Push(TDialogAnswer::Button(mrOk));
    // mrOk is not a button of a Yes/No question, so the scripted answer is refused rather than
    // returned.
    EXPECT_THROW(MessageDlg("?", mtConfirmation, {mbYes, mbNo}), EDialogScriptError);
    // A file choice cannot answer a message box, and a button cannot answer a file prompt.
    Headless->Push(TDialogAnswer::Choose("c:\\x.zip"));
    EXPECT_THROW(MessageBox("?", "", MB_OK), EDialogScriptError);
    Headless->Push(TDialogAnswer::Button(mrYes));
    std::string name;
    EXPECT_THROW(PromptForFileName(name, "", "", ""), EDialogScriptError);
}

TEST_F(DialogsTest, MessageBoxButtonSets) {
    // Default follows MB_DEFBUTTONn over the displayed buttons and falls back to the first button
    // when n is past the end, as MB_DEFBUTTON4 with a lone OK shows. CancelResult is IDCANCEL when
    // a Cancel button exists, IDOK for a lone OK, and 0 otherwise.
    struct Case {
        unsigned Type;
        std::vector<std::string> Captions;
        TDialogIcon Icon;
        int Default;
        int Cancel;
    } cases[] = {
        {MB_OK, {"OK"}, TDialogIcon::diNone, IDOK, IDOK},
        {MB_OKCANCEL, {"OK", "Annuler"}, TDialogIcon::diNone, IDOK, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {"&Oui", "&Non"}, TDialogIcon::diQuestion, IDYES, 0},
        {MB_YESNO | MB_DEFBUTTON2, {"&Oui", "&Non"}, TDialogIcon::diNone, IDNO, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {"&Oui", "&Non", "Annuler"}, TDialogIcon::diNone, IDCANCEL, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONWARNING, {"&Réessayer", "Annuler"}, TDialogIcon::diWarning, IDRETRY, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONSTOP,
         {"&Abandonner", "&Réessayer", "&Ignorer"},
         TDialogIcon::diError,
         IDABORT,
         0},
        {MB_CANCELTRYCONTINUE, {"Annuler", "&Recommencer", "&Continuer"}, TDialogIcon::diNone, IDCANCEL, IDCANCEL},
        {MB_OK | MB_ICONINFORMATION | MB_DEFBUTTON4, {"OK"}, TDialogIcon::diInformation, IDOK, IDOK},
        {0xF, {"OK"}, TDialogIcon::diNone, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBox("t", "Caption", c.Type), c.Default) << std::hex << c.Type;
        EXPECT_EQ(Captions(Last()), c.Captions) << std::hex << c.Type;
        EXPECT_EQ(Last().Icon, c.Icon) << std::hex << c.Type;
        EXPECT_EQ(Last().CancelResult, c.Cancel) << std::hex << c.Type;
        EXPECT_EQ(Last().Title, "Caption");
    }
}

TEST_F(DialogsTest, DiskPromptWithEmptyCaptionAnsweredCancel) {
    Headless->Push(TDialogAnswer::Button(IDCANCEL));
    // An empty caption stays empty. The scripted IDCANCEL is accepted because this set has a
    // Cancel button.
    EXPECT_EQ(MessageBox("Please insert disk 2 of the multi-disk set.", "", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(Last().Title, "");
    EXPECT_EQ(Last().CaptionOf(IDCANCEL), "Annuler");
}

TEST_F(DialogsTest, FileOpenDialog) {
    const std::string filter = "Zip Files (*.ZIP)|*.zip|All Files (*.*)|*.*";
    std::string name = "c:\\temp\\?";
    EXPECT_FALSE(PromptForFileName(name, filter, "Open a Zip File", "C:\\")) << "empty script cancels";
    // A cancelled prompt leaves the caller's name as it was.
    EXPECT_EQ(name, "c:\\temp\\?");

    Headless->Push(TDialogAnswer::Choose("c:\\temp\\a.zip"));
    EXPECT_TRUE(PromptForFileName(name, filter, "Open a Zip File", "C:\\"));
    EXPECT_EQ(name, "c:\\temp\\a.zip");
    const TDialogQuestion& q = Last();
    EXPECT_EQ(q.Kind, TDialogKind::dkOpenFile);
    EXPECT_EQ(q.Title, "Open a Zip File");
    // The filter and initial folder reach the dialog exactly as passed.
    EXPECT_EQ(q.Filter, filter);
    EXPECT_EQ(q.InitialDir, "C:\\");
}

TEST_F(DialogsTest, FolderDialogOffersToCreateAMissingFolder) {
    ScopedPrefix prefix;
    // With sdPrompt set, choosing a missing folder leads to a confirmation, and sdPerformCreate
    // creates the folder on Yes. The next test, without sdPrompt, gets no confirmation.
    const unsigned options = sdAllowCreate | sdPerformCreate | sdPrompt;
    // Script: pick a missing folder, decline to create it, pick another missing folder, then
    // accept. That makes four questions in all.
    Headless->Push(TDialogAnswer::Choose("c:\\new\\dest"));
    Headless->Push(TDialogAnswer::Button(mrNo));  // not this one: back to the dialog
    Headless->Push(TDialogAnswer::Choose("c:\\other"));
    Headless->Push(TDialogAnswer::Button(mrYes));
    std::string dir = "c:\\start";
    ASSERT_TRUE(SelectDirectory(dir, options));
    EXPECT_EQ(dir, "c:\\other");
    EXPECT_TRUE(std::filesystem::is_directory(prefix.DriveC() + "/other"));
    // The declined folder was never created.
    EXPECT_FALSE(std::filesystem::exists(prefix.DriveC() + "/new"));

    // qs refers to the recorder's live list, so later size checks see questions added after this
    // line.
    const auto& qs = Headless->Questions();
    ASSERT_EQ(qs.size(), 4u);
    EXPECT_EQ(qs[0].Kind, TDialogKind::dkSelectFolder);
    EXPECT_EQ(qs[0].InitialDir, "c:\\start");
    EXPECT_TRUE(qs[0].AllowCreate);
    EXPECT_EQ(qs[1].Title, "Confirmation");
    EXPECT_NE(qs[1].Text.find("c:\\new\\dest"), std::string::npos);

    // An existing folder is taken without a question; cancelling changes nothing.
    Headless->Push(TDialogAnswer::Choose("c:\\other"));
    dir = "c:\\start";
    EXPECT_TRUE(SelectDirectory(dir, options));
    // Only the folder dialog was added: the chosen folder exists, so no confirmation was asked.
    EXPECT_EQ(qs.size(), 5u);
    // The queue is empty now, so the dialog is cancelled, the call returns false and dir keeps its
    // last value.
    EXPECT_FALSE(SelectDirectory(dir, options));
    EXPECT_EQ(dir, "c:\\other");
}

TEST_F(DialogsTest, FolderThatCannotBeCreatedShowsAnError) {
    ScopedPrefix prefix;
    // A plain file sits where the parent folder of c:\file\below would have to be, so creating
    // that folder fails.
    testkit::WriteFile(prefix.DriveC() + "/file", "x");
    Headless->Push(TDialogAnswer::Choose("c:\\file\\below"));
    std::string dir;
    EXPECT_FALSE(SelectDirectory(dir, sdAllowCreate | sdPerformCreate));
    ASSERT_EQ(Headless->Questions().size(), 3u);  // dialog, error, dialog again (cancelled)
    EXPECT_EQ(Headless->Questions()[1].Title, "Erreur");
    // After the error box the dialog reopens, gets no answer and is cancelled, so dir stays empty.
    EXPECT_EQ(dir, "");
}

TEST(DialogService, DefaultServiceAnswersDefaultsAndCanBeRestored) {
    auto mine = std::make_shared<THeadlessDialogs>();
    // SetDialogService returns the service it replaces, and the last line of the test puts that
    // service back.
    auto previous = SetDialogService(mine);
    // With no scripted answers the recorder gives the default, mrYes, and cancels the file prompt.
    EXPECT_EQ(MessageDlg("x", mtConfirmation, {mbYes, mbNo}), mrYes);
    std::string name = "keep";
    EXPECT_FALSE(PromptForFileName(name, "", "", ""));
    EXPECT_EQ(mine->Questions().size(), 2u);

    auto back = SetDialogService(nullptr);  // a fresh default service
    EXPECT_EQ(back, mine);
    EXPECT_EQ(MessageDlg("y", mtError, {mbOK}), mrOk);
    // The fresh default service answers without reaching mine, whose count stays at two.
    EXPECT_EQ(mine->Questions().size(), 2u);
    SetDialogService(previous);
}

// With nobody to answer, no question may be taken as agreement.
TEST(DialogService, UnattendedServiceNeverAgrees) {
    // Passing nullptr installs a service that answers by itself, always with a refusing button:
    // No, Cancel when present, NoToAll, or Abort. OK is given only where it is the sole button.
    TScopedDialogService unattended(nullptr);
    EXPECT_EQ(MessageDlg("?", mtConfirmation, {mbYes, mbNo}), mrNo);
    EXPECT_EQ(MessageDlg("?", mtConfirmation, {mbYes, mbNo, mbCancel}), mrCancel);
    EXPECT_EQ(MessageDlg("?", mtConfirmation, {mbYes, mbYesToAll, mbNoToAll}), mrNoToAll);
    EXPECT_EQ(MessageBox("?", "t", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox("?", "t", MB_ABORTRETRYIGNORE), IDABORT);
    EXPECT_EQ(MessageBox("!", "t", MB_OK), IDOK);
    std::string name = "keep";
    EXPECT_FALSE(PromptForFileName(name, "", "", ""));
    EXPECT_EQ(name, "keep");
}

// ---- Application object and cursor ----

class ApplicationTest : public DialogsTest {
protected:
    // ApplicationTest derives from DialogsTest, so error boxes land in the recorder. The title is
    // replaced so the error box's title can be checked, and TearDown puts it back for later tests.
    void SetUp() override {
        SavedTitle = Application().Title();
        Application().SetTitle("Mise à jour de \"Vorlena\" par Internet");
    }
    void TearDown() override { Application().SetTitle(SavedTitle); }
    std::string SavedTitle;
};

TEST_F(ApplicationTest, ProcessMessagesRunsTheInstalledHook) {
    int calls = 0;
    auto old = Application().SetProcessMessagesHook([&] { ++calls; });
    Application().ProcessMessages();
    Application().ProcessMessages();
    EXPECT_EQ(calls, 2);
    // SetProcessMessagesHook returns the hook it replaces. Putting old back hands over the
    // counting hook, which then no longer runs.
    auto mine = Application().SetProcessMessagesHook(old);
    ASSERT_TRUE(mine);
    Application().ProcessMessages();
    EXPECT_EQ(calls, 2);
}

// Worker threads share code that calls ProcessMessages (the FTP component's
// notifications): only the hook's own thread may run it.
TEST_F(ApplicationTest, ProcessMessagesFromAnotherThreadRunsNoHook) {
    // Atomic, because the worker thread could reach the counter through the hook.
    std::atomic<int> calls = 0;
    auto old = Application().SetProcessMessagesHook([&] { ++calls; });
    // join() ends the worker's call before the count is read, so 0 means the hook was skipped, not
    // delayed.
    std::thread([] { Application().ProcessMessages(); }).join();
    EXPECT_EQ(calls.load(), 0);
    Application().ProcessMessages();
    EXPECT_EQ(calls.load(), 1);
    Application().SetProcessMessagesHook(old);
}

TEST_F(ApplicationTest, DefaultErrorBoxShowsTheMessage) {
    // A period is added to "Incomplete Zip File" but not after a final '.' or '!', and an empty
    // message stays empty. Each box uses the application title and a lone OK.
    struct Case {
        const char* Message;
        const char* Shown;
    } cases[] = {
        {"Incomplete Zip File", "Incomplete Zip File."},
        {"Not a valid zip file!", "Not a valid zip file!"},
        {"Done.", "Done."},
        {"", ""},
    };
    for (const Case& c : cases) {
        Application().ShowException(Exception(c.Message));
        EXPECT_EQ(Last().Text, c.Shown);
        EXPECT_EQ(Last().Title, "Mise à jour de \"Vorlena\" par Internet");
        EXPECT_EQ(Last().Icon, TDialogIcon::diError);
        EXPECT_EQ(Captions(Last()), std::vector<std::string>{"OK"});
    }
    // HandleException shows an EConvertError's message the same way. An exception that is not an
    // Exception, here an int, gets a generic message.
    Application().HandleException(std::make_exception_ptr(EConvertError("Unable to write")));
    EXPECT_EQ(Last().Text, "Unable to write.");
    Application().HandleException(std::make_exception_ptr(42));
    EXPECT_EQ(Last().Text, "Erreur inconnue.");
}

TEST_F(ApplicationTest, CursorGuardsNestAndSurviveExceptions) {
    EXPECT_EQ(Screen().Cursor(), crDefault);
    try {
        // A guard with no argument shows the hourglass and restores the earlier cursor when its
        // scope ends, even when the throw below ends it.
        TCursorGuard outer;
        EXPECT_EQ(Screen().Cursor(), crHourGlass);
        {
            // This guard changes nothing, since the hourglass is already shown; only the arrow and
            // its undo are recorded.
            TCursorGuard inner;
            TCursorGuard arrow(crArrow);
        }
        EXPECT_EQ(Screen().Cursor(), crHourGlass) << "an inner guard must not clear the outer hourglass";
        throw Exception("boom");
    } catch (const Exception&) {
    }
    EXPECT_EQ(Screen().Cursor(), crDefault);
    EXPECT_EQ(Headless->CursorChanges(), (std::vector<TCursor>{crHourGlass, crArrow, crHourGlass, crDefault}));

    // The explicit form used by code that sets and restores by hand.
    Screen().SetCursor(crHourGlass);
    // Setting the cursor that is already shown records nothing, so these three calls add two
    // entries: 4 + 2 = 6.
    Screen().SetCursor(crHourGlass);
    Screen().SetCursor(crDefault);
    EXPECT_EQ(Headless->CursorChanges().size(), 6u);
}

}  // namespace
