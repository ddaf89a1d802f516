// The program's dialogs and mouse cursor, behind one replaceable service.
//
// Callers use the free functions (MessageDlg, MessageBox, PromptForFileName,
// SelectDirectory) and the screen cursor. The functions build a complete question
// (kind, icon, French title, button captions with their result codes, default
// button) so that every back end shows the same thing; a back end only displays it
// and returns the result code of the button chosen.
//
// Back ends: the Qt application installs real dialogs before any component exists;
// THeadlessDialogs answers from a script handed over by the caller and records every
// question (tests, command-line tool). Until one is installed, TUnattendedDialogs
// stands in: nobody is there to answer, so it takes the safe way out of every question
// (Escape, or the answer that is no "yes") and never silently agrees to anything.
//
// Button captions are French throughout, matching the program's French user interface
// ("OK", "Annuler", "&Oui", "&Non"; the ampersand marks the keyboard accelerator).
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace vrln {

// Raised by the headless back end when the caller's script does not fit the
// question (an answer that is no button of it, a path given to a message).
VRLN_DECLARE_EXCEPTION(EDialogScriptError, Exception);

// ---- Message dialog (class library form) ----

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, in the order a message dialog shows them.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons) {
        for (TMsgDlgBtn b : Buttons) FBits |= Bit(b);
    }
    constexpr bool Contains(TMsgDlgBtn Button) const { return (FBits & Bit(Button)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }

private:
    static constexpr uint32_t Bit(TMsgDlgBtn b) { return uint32_t{1} << static_cast<unsigned>(b); }
    uint32_t FBits = 0;
};

// Modal results returned by MessageDlg.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;
constexpr int mrHelp = 11;

// Shows a message dialog titled by its kind ("Avertissement", "Erreur",
// "Information", "Confirmation"; mtCustom takes the application title) and returns
// the modal result of the button chosen. The default button is the first of
// OK / Yes / Retry, else the first; Escape answers Cancel, No or OK when offered. An
// empty button set shows OK.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);

// ---- Message box (system form) ----

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFBUTTON4 = 0x300;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// Shows a message box with the given caption (an empty caption stays empty) and
// returns the ID of the button chosen. An unknown button-set value is treated as
// MB_OK, as the system does; a default-button flag past the last button selects the
// first.
int MessageBox(const std::string& Text, const std::string& Caption, unsigned Type);

// ---- File and folder dialogs ----

// File-open dialog. Filter holds "description|patterns" pairs separated by '|'
// ("Zip Files (*.ZIP)|*.zip|All Files (*.*)|*.*"). Paths are Windows paths. Returns
// true with the chosen file in FileName; false when cancelled (FileName unchanged).
bool PromptForFileName(std::string& FileName, const std::string& Filter, const std::string& Title,
                       const std::string& InitialDir);

// Folder-selection options.
enum TSelectDirOpt : unsigned {
    sdAllowCreate = 1,    // the user may name a folder that does not exist yet
    sdPerformCreate = 2,  // such a folder is created before returning
    sdPrompt = 4,         // ask before creating it; "Non" goes back to the dialog
};

// Folder-selection dialog starting at Directory. Returns true with the chosen folder
// (Windows path) in Directory; false when cancelled (Directory unchanged). A failed
// creation under sdPerformCreate shows an error and goes back to the dialog.
bool SelectDirectory(std::string& Directory, unsigned Options, const std::string& Caption = {});

// ---- The question a back end shows ----

enum class TDialogKind { dkMessage, dkOpenFile, dkSelectFolder };

// Icon of a message question.
enum class TDialogIcon { diNone, diWarning, diError, diInformation, diQuestion };

struct TDialogButton {
    std::string Caption;  // French caption, ampersand marking the accelerator
    int Result;           // mr* for message dialogs, ID* for message boxes

    bool operator==(const TDialogButton&) const = default;
};

struct TDialogQuestion {
    TDialogKind Kind = TDialogKind::dkMessage;
    TDialogIcon Icon = TDialogIcon::diNone;
    std::string Title;
    std::string Text;                    // message text (line breaks are '\r' or '\n'); file dialogs: the name proposed
    std::vector<TDialogButton> Buttons;  // message questions only, in display order
    int DefaultResult = 0;               // answered by Enter
    int CancelResult = 0;                // answered by Escape / closing; 0 when it cannot be closed
    std::string Filter;                  // file dialogs
    std::string InitialDir;              // file and folder dialogs
    bool AllowCreate = false;            // folder dialogs: a new folder name may be typed

    // Caption of the button that answers Result, or "" when none does.
    std::string CaptionOf(int Result) const;
};

// What a back end returns: the result code of a button, or for file and folder
// dialogs mrOk with a path / mrCancel.
struct TDialogAnswer {
    int Result = mrCancel;
    std::string Path;

    static TDialogAnswer Button(int Result) { return {Result, {}}; }
    static TDialogAnswer Choose(std::string Path) { return {mrOk, std::move(Path)}; }
    static TDialogAnswer Cancel() { return {mrCancel, {}}; }
};

// ---- Mouse cursor ----

using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crHourGlass = -11;

// ---- Back ends ----

class TDialogService {
public:
    virtual ~TDialogService() = default;
    // Shows the question modally and returns the user's answer.
    virtual TDialogAnswer Ask(const TDialogQuestion& Question) = 0;
    // The application-wide cursor changed.
    virtual void CursorChanged(TCursor Cursor) = 0;
};

// Answers from a script and records what was asked. With an empty script a message
// gets its default button and a file or folder dialog is cancelled.
class THeadlessDialogs : public TDialogService {
public:
    THeadlessDialogs() = default;
    explicit THeadlessDialogs(std::initializer_list<TDialogAnswer> Script) : FScript(Script) {}

    void Push(TDialogAnswer Answer) { FScript.push_back(std::move(Answer)); }
    size_t Pending() const { return FScript.size(); }

    const std::vector<TDialogQuestion>& Questions() const { return FQuestions; }
    const std::vector<TCursor>& CursorChanges() const { return FCursors; }

    TDialogAnswer Ask(const TDialogQuestion& Question) override;
    void CursorChanged(TCursor Cursor) override { FCursors.push_back(Cursor); }

private:
    std::deque<TDialogAnswer> FScript;
    std::vector<TDialogQuestion> FQuestions;
    std::vector<TCursor> FCursors;
};

// The stand-in while no back end is installed: a message gets its Escape answer, or,
// when it cannot be escaped, its default button unless that one agrees (Yes, Yes to
// all, All), in which case the first button that does not; file and folder dialogs
// are cancelled. Nothing is recorded.
class TUnattendedDialogs : public TDialogService {
public:
    TDialogAnswer Ask(const TDialogQuestion& Question) override;
    void CursorChanged(TCursor) override {}
};

// The service every dialog and cursor change goes through.
TDialogService& Dialogs();

// Installs a service; returns the previous one (so that a test can restore it).
// A null pointer installs a fresh TUnattendedDialogs.
std::shared_ptr<TDialogService> SetDialogService(std::shared_ptr<TDialogService> Service);

// Installs a service for the lifetime of the object and restores the previous one.
class TScopedDialogService {
public:
    explicit TScopedDialogService(std::shared_ptr<TDialogService> Service)
        : FPrevious(SetDialogService(std::move(Service))) {}
    ~TScopedDialogService() { SetDialogService(std::move(FPrevious)); }
    TScopedDialogService(const TScopedDialogService&) = delete;
    TScopedDialogService& operator=(const TScopedDialogService&) = delete;

private:
    std::shared_ptr<TDialogService> FPrevious;
};

}  // namespace vrln
