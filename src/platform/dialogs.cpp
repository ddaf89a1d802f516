/*
 * Each dialog function builds a complete TDialogQuestion and hands it to Ask, which forwards it to
 * the service held in one static shared pointer. That pointer starts as a TUnattendedDialogs and
 * is swapped by SetDialogService. MessageDlg and MessageBox derive buttons, the Enter answer and
 * the Escape answer from their flag sets. SelectDirectory re-asks its question after a declined or
 * failed creation. THeadlessDialogs checks each scripted answer against the question it answers,
 * while TUnattendedDialogs picks an answer that does not agree.
 */
#include "platform/dialogs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/application.h"
#include "platform/winpath.h"

namespace vrln {
namespace {

std::shared_ptr<TDialogService>& CurrentService() {
    static std::shared_ptr<TDialogService> service = std::make_shared<TUnattendedDialogs>();
    return service;
}

// Keeps the service alive while it shows the question, even if a handler running
// inside it installs another one.
TDialogAnswer Ask(const TDialogQuestion& question) {
    std::shared_ptr<TDialogService> service = CurrentService();
    return service->Ask(question);
}

// Used both to choose the Enter and Escape answers and to check that a scripted answer is one of
// the question's buttons.
bool Offers(const TDialogQuestion& question, int result) {
    return std::any_of(question.Buttons.begin(), question.Buttons.end(),
                       [&](const TDialogButton& b) { return b.Result == result; });
}

// Caption and modal result of each message-dialog button, in display order.
struct TButtonInfo {
    TMsgDlgBtn Button;
    const char* Caption;
    int Result;
};
// MessageDlg walks this table rather than the caller's set, so {mbNo, mbYes} still shows "&Oui"
// before "&Non".
constexpr TButtonInfo kMsgDlgButtons[] = {
    {mbYes, "&Oui", mrYes},
    {mbNo, "&Non", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Annuler", mrCancel},
    {mbAbort, "&Abandonner", mrAbort},
    {mbRetry, "&Réessayer", mrRetry},
    {mbIgnore, "&Ignorer", mrIgnore},
    {mbAll, "&Tous", mrAll},
    {mbNoToAll, "N&on à tout", mrNoToAll},
    {mbYesToAll, "Oui à t&out", mrYesToAll},
    {mbHelp, "&Aide", mrHelp},
};

// Message-box buttons carry ID* codes instead of mr* codes, though both use 1 for OK and 2 for
// Cancel.
const TDialogButton kBoxOk{"OK", IDOK};
const TDialogButton kBoxCancel{"Annuler", IDCANCEL};
const TDialogButton kBoxAbort{"&Abandonner", IDABORT};
const TDialogButton kBoxRetry{"&Réessayer", IDRETRY};
const TDialogButton kBoxIgnore{"&Ignorer", IDIGNORE};
const TDialogButton kBoxYes{"&Oui", IDYES};
const TDialogButton kBoxNo{"&Non", IDNO};
const TDialogButton kBoxTryAgain{"&Recommencer", IDTRYAGAIN};
const TDialogButton kBoxContinue{"&Continuer", IDCONTINUE};

// Only the low four bits pick the button set; MB_OK and any unlisted value such as 0x7 give OK
// alone.
std::vector<TDialogButton> MessageBoxButtons(unsigned type) {
    switch (type & 0xF) {
        case MB_OKCANCEL: return {kBoxOk, kBoxCancel};
        case MB_ABORTRETRYIGNORE: return {kBoxAbort, kBoxRetry, kBoxIgnore};
        case MB_YESNOCANCEL: return {kBoxYes, kBoxNo, kBoxCancel};
        case MB_YESNO: return {kBoxYes, kBoxNo};
        case MB_RETRYCANCEL: return {kBoxRetry, kBoxCancel};
        case MB_CANCELTRYCONTINUE: return {kBoxCancel, kBoxTryAgain, kBoxContinue};
        default: return {kBoxOk};
    }
}

// Bits 4 to 7 pick the icon: MB_YESNO | MB_ICONQUESTION is 0x24, which masks to 0x20 and gives
// diQuestion.
TDialogIcon MessageBoxIcon(unsigned type) {
    switch (type & 0xF0) {
        case MB_ICONHAND: return TDialogIcon::diError;
        case MB_ICONQUESTION: return TDialogIcon::diQuestion;
        case MB_ICONEXCLAMATION: return TDialogIcon::diWarning;
        case MB_ICONASTERISK: return TDialogIcon::diInformation;
        default: return TDialogIcon::diNone;
    }
}

// The error_code form keeps filesystem errors from throwing; a path that cannot be examined counts
// as no folder.
bool FolderExists(const std::string& windowsPath) {
    std::error_code ec;
    return std::filesystem::is_directory(ToNativePath(windowsPath), ec);
}

// create_directories reports no error when the folder already exists, so success is confirmed by
// looking for the folder afterwards.
bool CreateFolder(const std::string& windowsPath) {
    std::error_code ec;
    std::filesystem::create_directories(ToNativePath(windowsPath), ec);
    return !ec && FolderExists(windowsPath);
}

}  // namespace

// When two buttons share a result, the first one's caption is returned.
std::string TDialogQuestion::CaptionOf(int Result) const {
    for (const TDialogButton& b : Buttons)
        if (b.Result == Result) return b.Caption;
    return {};
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int /*HelpCtx*/) {
    static const char* const titles[] = {"Avertissement", "Erreur", "Information", "Confirmation"};
    static const TDialogIcon icons[] = {TDialogIcon::diWarning, TDialogIcon::diError, TDialogIcon::diInformation,
                                        TDialogIcon::diQuestion, TDialogIcon::diNone};
    TDialogQuestion q;
    q.Kind = TDialogKind::dkMessage;
    q.Icon = icons[DlgType];
    // mtCustom is index 4, past the end of titles, so it must be tested before titles is indexed.
    q.Title = DlgType == mtCustom ? Application().Title() : titles[DlgType];
    q.Text = Msg;
    // A dialog without buttons could never be answered.
    if (Buttons.Empty()) Buttons = {mbOK};
    for (const TButtonInfo& b : kMsgDlgButtons)
        if (Buttons.Contains(b.Button)) q.Buttons.push_back({b.Caption, b.Result});

    // With {mbYes, mbNo, mbCancel}, OK is absent and Yes is present, so Enter answers mrYes.
    for (int r : {mrOk, mrYes, mrRetry})
        if (Offers(q, r)) {
            q.DefaultResult = r;
            break;
        }
    // The button set cannot be empty here, so front() is valid; {mbAbort, mbIgnore} defaults to
    // mrAbort.
    if (q.DefaultResult == 0) q.DefaultResult = q.Buttons.front().Result;
    // {mbYes, mbNo} escapes as mrNo, while {mbAbort, mbRetry, mbIgnore} matches none, so
    // CancelResult stays 0 and the dialog cannot be closed.
    for (int r : {mrCancel, mrNo, mrOk})
        if (Offers(q, r)) {
            q.CancelResult = r;
            break;
        }

    return Ask(q).Result;
}

int MessageBox(const std::string& Text, const std::string& Caption, unsigned Type) {
    TDialogQuestion q;
    q.Kind = TDialogKind::dkMessage;
    q.Icon = MessageBoxIcon(Type);
    q.Title = Caption;
    q.Text = Text;
    q.Buttons = MessageBoxButtons(Type);
    // Bits 8 to 11 give a zero-based index. MB_YESNO | MB_DEFBUTTON2 (0x104) gives 1, which is
    // IDNO. MB_YESNO | MB_DEFBUTTON3 gives 2, past the two buttons, which falls back to IDYES.
    const size_t def = (Type & 0xF00) >> 8;
    q.DefaultResult = q.Buttons[def < q.Buttons.size() ? def : 0].Result;
    // A box with Cancel closes as Cancel, and a lone OK button closes as OK. Sets such as Yes/No
    // leave CancelResult at 0.
    if (Offers(q, IDCANCEL)) q.CancelResult = IDCANCEL;
    else if (q.Buttons.size() == 1) q.CancelResult = IDOK;
    return Ask(q).Result;
}

bool PromptForFileName(std::string& FileName, const std::string& Filter, const std::string& Title,
                       const std::string& InitialDir) {
    TDialogQuestion q;
    q.Kind = TDialogKind::dkOpenFile;
    q.Title = Title.empty() ? "Ouvrir" : Title;
    q.Text = FileName;
    q.Filter = Filter;
    q.InitialDir = InitialDir;
    TDialogAnswer a = Ask(q);
    // Any result but mrOk leaves FileName as the caller passed it.
    if (a.Result != mrOk) return false;
    FileName = a.Path;
    return true;
}

bool SelectDirectory(std::string& Directory, unsigned Options, const std::string& Caption) {
    TDialogQuestion q;
    q.Kind = TDialogKind::dkSelectFolder;
    q.Title = Caption.empty() ? "Sélectionner un répertoire" : Caption;
    q.InitialDir = Directory;
    q.AllowCreate = (Options & sdAllowCreate) != 0;
    // The same question is asked again after a declined or failed creation, until a folder is
    // accepted or the dialog is cancelled.
    for (;;) {
        TDialogAnswer a = Ask(q);
        if (a.Result != mrOk) return false;
        const std::string& chosen = a.Path;
        // Without sdPerformCreate, a folder that does not exist is returned as typed and is not
        // created.
        if ((Options & sdPerformCreate) && !FolderExists(chosen)) {
            // This confirmation goes through the same service, so a headless script must hold its
            // answer right after the folder answer.
            if ((Options & sdPrompt) && MessageDlg("Le répertoire " + chosen + " n'existe pas. Voulez-vous le créer ?",
                                                   mtConfirmation, {mbYes, mbNo}) != mrYes)
                continue;
            if (!CreateFolder(chosen)) {
                MessageDlg("Impossible de créer le répertoire " + chosen + ".", mtError, {mbOK});
                continue;
            }
        }
        Directory = chosen;
        return true;
    }
}

// The question is recorded before its answer is checked, so it appears in Questions() even when
// the check throws.
TDialogAnswer THeadlessDialogs::Ask(const TDialogQuestion& Question) {
    FQuestions.push_back(Question);
    const bool message = Question.Kind == TDialogKind::dkMessage;
    if (FScript.empty()) return message ? TDialogAnswer::Button(Question.DefaultResult) : TDialogAnswer::Cancel();

    // Scripted answers are consumed strictly in the order the questions arrive.
    TDialogAnswer a = std::move(FScript.front());
    FScript.pop_front();
    if (message) {
        // A message answer must be one of its buttons and carry no path.
        if (!a.Path.empty() || !Offers(Question, a.Result))
            throw EDialogScriptError("Scripted answer " + std::to_string(a.Result) + " is no button of the message \"" +
                                     Question.Text + "\"");
    } else if (!(a.Result == mrCancel || (a.Result == mrOk && !a.Path.empty()))) {
        throw EDialogScriptError("Scripted answer to \"" + Question.Title + "\" must choose a path or cancel");
    }
    return a;
}

namespace {
bool Agrees(int result) { return result == mrYes || result == mrYesToAll || result == mrAll; }
}  // namespace

// With {mbYes, mbNo}, Escape gives mrNo. When every button agrees, as with {mbYes, mbYesToAll} and
// no Escape answer, the loop finds nothing and the default mrYes is returned.
TDialogAnswer TUnattendedDialogs::Ask(const TDialogQuestion& Question) {
    if (Question.Kind != TDialogKind::dkMessage) return TDialogAnswer::Cancel();
    if (Question.CancelResult != 0) return TDialogAnswer::Button(Question.CancelResult);
    if (!Agrees(Question.DefaultResult)) return TDialogAnswer::Button(Question.DefaultResult);
    for (const TDialogButton& b : Question.Buttons)
        if (!Agrees(b.Result)) return TDialogAnswer::Button(b.Result);
    return TDialogAnswer::Button(Question.DefaultResult);
}

// The reference stays valid only while that service remains installed or is owned elsewhere.
TDialogService& Dialogs() { return *CurrentService(); }

std::shared_ptr<TDialogService> SetDialogService(std::shared_ptr<TDialogService> Service) {
    // Replacing null before the swap keeps the static pointer from ever being null.
    if (!Service) Service = std::make_shared<TUnattendedDialogs>();
    std::swap(CurrentService(), Service);
    return Service;
}

}  // namespace vrln
