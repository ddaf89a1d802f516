// The update run: registry -> installation folder -> FTP listing -> selection against
// the download record -> downloads into the temporary folder -> hang-up question ->
// installation with the zip reader -> clean-up -> final message.
//
// Sound behaviour beyond the letter of the run (each one a failure that would
// otherwise pass for success, or remote input reaching further than it should):
//   - A listing that fails (dead session, garbage replies) is not an empty folder:
//     the run ends with an error box instead of "Tous vos fichiers étaient à jour.".
//   - Only listed names that are one plain file name take part: no folder
//     separators, drive colons, "." or "..", no wildcard characters (which the folder
//     functions would read as masks), and none the record cannot hold as a section of
//     its own (blanks at either end, "[" or "]", line breaks and other control
//     characters). Nothing a server lists can make the run read, write or delete
//     outside the temporary folder.
//   - The record is read once for the selection (download_record.h), whatever its
//     size, and sizes are compared as it stores them: the low 32 bits, so an archive
//     of 2 GiB or more is not fetched again by every run.
//   - A download that fails leaves no archive behind: whatever the attempt left is
//     deleted, so a partial archive is never installed, and its record says size 0,
//     which makes the next run fetch it again.
//   - An archive's entry is written once the archive is installed, not right after
//     its download: a run killed (or failing) in between leaves the archive due for
//     the next run instead of marked as fetched and never installed. Entries of
//     installed archives are written in batches (download_record.h), each entry's
//     "Date" and "Taille" together. Failed downloads are recorded at once, as
//     before (size 0: fetched again next time). After a normal run the record holds
//     the same entries.
//   - Write failures of the installation (read-only file system...) and of the record
//     end the run in French, still through the default error box; the record is
//     replaced whole or not at all, and the archive stays due for the next run. A full
//     disk only costs the archives it cannot take (below).
//   - Remote dates are compared in whole seconds, the precision the record keeps, so
//     a server giving fractions of a second does not make every archive look new.
//   - One run at a time per Wine prefix (run_lock.h): a second one says so and ends
//     before it touches the network or the disk.
//   - An archive is recorded only when all of it installed (archive_installer.h): one
//     with a failed member, one that cannot be read or one the disk cannot take is
//     fetched again by the next run, the run goes on with the others, and it ends with
//     an error box naming them (install_report.h) instead of the success box. The zip
//     component's English boxes are not shown.
//   - The run's own French messages give the system's reason in French for the usual
//     failures (french_reason.h).
//   - The archives are fetched over up to DownloadSessions FTP sessions at once
//     (download_sessions.h), the run's own and extra ones opened for waiting archives.
//     Everything the user sees stays on this thread: one status text, record entry and
//     step per archive in the order the downloads end, the label naming an archive
//     under way, ProgressBar2 following the bytes under way. "Annuler" starts no new
//     download; those under way finish and are kept. A server refusing extra sessions
//     costs nothing, and an archive whose session was lost is given to another.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/archive_installer.h"
#include "app/download_record.h"
#include "app/download_sessions.h"
#include "app/french_reason.h"
#include "app/install_report.h"
#include "app/main_form.h"
#include "app/run_lock.h"
#include "app/wait_form.h"
#include "ftp/simple_ftp.h"
#include "ftp/wininet.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "zip/zip_errors.h"

namespace vrln {

namespace {

const char* const kCannotUpdate = "Impossible de procéder à la mise à jour.";
const char* const kAppPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// How long the window waits, at most, between two looks at the download sessions:
// often enough for the per-file bar to move smoothly.
constexpr std::chrono::milliseconds kSessionPoll{25};

// How long installed archives wait, at most, for their entries in the record.
constexpr std::chrono::milliseconds kRecordBatchInterval{250};

// Highest listing index considered for each pack size.
constexpr int32_t kLastIndexOfPack[] = {99, 199, 299, 358};

// One file name the record can hold: nothing a server lists reaches beyond the
// temporary folder, is read as a mask, or shares or breaks a section of the record.
bool IsPlainFileName(const std::string& name) {
    return name != "." && name != ".." && name.find_first_of("/\\:*?") == std::string::npos && RecordCanHold(name);
}

std::string WithBackslash(const std::string& folder) {
    return !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
}

std::string InstallationPath(const std::string& productExe) {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const std::string key = kAppPathsKey + productExe;
    if (!registry.KeyExists(key) || !registry.OpenKeyReadOnly(key)) return {};
    return registry.ReadString("");
}

// The folder part of a path, up to and including its last backslash or colon.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

TDateTime RemoteDate(const TSimpleFTP& ftp, int index) {
    WIN32_FIND_DATAA record{};
    ftp.GetFindData(index, record);
    return FileTimeToDateTime(record.ftLastWriteTime);
}

// Record writes that fail end the run in French.
template <typename Write>
void WriteRecord(const std::string& recordPath, Write&& action) {
    try {
        action();
    } catch (const EIniFileException& e) {
        throw EUpdateWriteError("Impossible de mettre à jour le fichier " + recordPath + " (" + FrenchReason(e) + ")");
    }
}

TInstallVerdict Install(TArchiveInstaller& installer, const std::string& folder, const std::string& archive,
                        const std::string& installFolder) {
    try {
        return installer.Install(folder, archive, installFolder);
    } catch (const ECantWriteUCF& e) {
        throw EUpdateWriteError("Impossible d'écrire les fichiers de " + archive +
                                " dans le répertoire d'installation (" + FrenchReason(e) + ")");
    }
}

// The remote date of each listed name, from its first entry.
std::map<std::string, TDateTime> FirstRemoteDates(TSimpleFTP& ftp) {
    std::map<std::string, TDateTime> dates;
    const TFindList& listing = ftp.FileList();
    for (int i = 0; i < listing.Count(); ++i) dates.emplace(listing.Strings(i), RemoteDate(ftp, i));
    return dates;
}

uint64_t RemoteSize(const TSimpleFTP& ftp, int index) {
    WIN32_FIND_DATAA record{};
    ftp.GetFindData(index, record);
    return (static_cast<uint64_t>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
}

}  // namespace

void TForm1::ErrorBox(const std::string& Reason) { MessageDlg(Reason + "\r" + kCannotUpdate, mtError, {mbOK}); }

void TForm1::CleanFolder(const std::string& Folder) {
    if (!DirectoryExists(Folder)) return;
    FileListBox1.Mask = "*.*";
    FileListBox1.Directory = Folder;
    FileListBox1.Update();
    for (const std::string& name : FileListBox1.Items()) DeleteFile(WithBackslash(Folder) + name);
}

void TForm1::ReportDownload(const std::string& Name, const std::string& Folder, bool Fetched) {
    if (Fetched) {
        StatusBar1().SetSimpleText(Name + " reçu");
    } else {
        DeleteFile(WithBackslash(Folder) + Name);
        StatusBar1().SetSimpleText("Le fichier " + Name + " est introuvable sur le serveur.");
    }
    Application().ProcessMessages();
}

int64_t TForm1::LocalFileSize(const std::string& Path) {
    const std::optional<TSearchRec> entry = FindFirstEntry(Path);
    if (!entry) return 0;
    return StoredSize(entry->Size);
}

bool TForm1::IsConnected() {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0);
}

void TForm1::RunUpdate() {
    const TRunLock lock;
    if (lock.Busy()) {
        MessageDlg("Une mise à jour de " + QuotedProductName() + " est déjà en cours.", mtInformation, {mbOK});
        return;
    }
    Screen().SetCursor(crHourGlass);
    const std::string installFolder = FindInstallFolder();
    if (installFolder.empty() || !OpenSession()) return;
    const std::string recordPath = installFolder + RecordFileName;
    const std::vector<std::string> toDownload = SelectArchives(recordPath);

    TRecordEntries awaitingInstallation;
    const bool downloadCancelled =
        !toDownload.empty() && DownloadArchives(toDownload, recordPath, awaitingInstallation);
    CloseSession();
    OfferHangUp();

    if (toDownload.empty()) {
        Screen().SetCursor(crDefault);
        MessageDlg("Tous vos fichiers étaient à jour. Aucune mise à jour n'est nécessaire.", mtInformation, {mbOK});
        return;
    }
    const std::optional<TInstallReport> report = InstallArchives(installFolder, recordPath, awaitingInstallation);

    CleanFolder(TempFolder);
    SetCurrentDir("c:\\");
    RemoveDir(TempFolder);
    Screen().SetCursor(crDefault);
    if (!report) return;
    if (!report->Complete()) MessageDlg(report->Message(), mtError, {mbOK});
    else
        MessageDlg(downloadCancelled ? "L'installation a été interrompue." : "La mise à jour a été effectuée.",
                   mtInformation, {mbOK});
}

std::string TForm1::FindInstallFolder() {
    const std::string path = InstallationPath(ProductExe);
    if (path.empty()) {
        Screen().SetCursor(crDefault);
        ErrorBox("Le chemin d'installation de " + QuotedProductName() + " est introuvable.");
        return {};
    }
    std::string folder = WithBackslash(FolderOf(path));
    if (StripSubfolder) folder.resize(folder.size() - std::min(folder.size(), SubfolderName.size() + 1));
    if (!DirectoryExists(folder)) {
        Screen().SetCursor(crDefault);
        ErrorBox("Le répertoire d'installation de " + QuotedProductName() + " est introuvable.");
        return {};
    }
    return folder;
}

bool TForm1::OpenSession() {
    Ftp = std::make_unique<TSimpleFTP>();
    Ftp->HostName = FtpHost;
    Ftp->Port = FtpPort;
    Ftp->UserName = FtpUser;
    Ftp->Password = FtpPassword;
    Ftp->SetConnectTimeout(FtpTimeout);
    Ftp->SetLowSpeedTime(FtpLowSpeedTime);
    StatusBar1().SetSimpleText("Connexion à " + Ftp->HostName + " en cours...");

    if (!Ftp->Connect()) {
        Screen().SetCursor(crDefault);
        Ftp.reset();
        ErrorBox("Impossible de se connecter au serveur " + CompanyName + ".");
        return false;
    }
    Ftp->ChangeDir(RemoteFolder);
    StatusBar1().SetSimpleText("Connecté à " + Ftp->HostName);
    Ftp->ListFiles("*.zip", false);
    if (Ftp->LastError() != 0) {
        Ftp->Disconnect();
        Ftp.reset();
        Screen().SetCursor(crDefault);
        ErrorBox("Impossible de lire la liste des fichiers du serveur " + CompanyName + ".");
        return false;
    }
    return true;
}

std::vector<std::string> TForm1::SelectArchives(const std::string& RecordPath) {
    const TFindList& listing = Ftp->FileList();
    const int32_t lastIndex = kLastIndexOfPack[RadioGroup1ItemIndex()];
    const TRecordSnapshot record(RecordPath);
    std::vector<std::string> selected;
    for (int i = 0; i < listing.Count() && i <= lastIndex; ++i) {
        const std::string& name = listing.Strings(i);
        if (IsPlainFileName(name) && !record.Holds(name, RemoteDate(*Ftp, i), RemoteSize(*Ftp, i)))
            selected.push_back(name);
    }
    return selected;
}

bool TForm1::DownloadArchives(const std::vector<std::string>& Names, const std::string& RecordPath,
                              TRecordEntries& AwaitingInstallation) {
    ForceDirectories(TempFolder);
    CleanFolder(TempFolder);
    TWait1& wait = Wait1();
    wait.StartPhase("Téléchargement des fichiers...", static_cast<int32_t>(Names.size()), 0, true);
    const std::map<std::string, TDateTime> remoteDates = FirstRemoteDates(*Ftp);
    // Extra sessions go to the folder the server reported for this one (asked before
    // the session is lent to its thread; its downloads would ask it anyway).
    const std::string folder = DownloadSessions > 1 && Names.size() > 1 ? Ftp->RemoteDir() : std::string();

    const auto finish = [&](const std::string& name, bool fetched) {
        ReportDownload(name, TempFolder, fetched);
        const auto dated = remoteDates.find(name);
        const TDateTime date = dated == remoteDates.end() ? TDownloadRecord::NeverFetched() : dated->second;
        const int64_t size = LocalFileSize(TempFolder + name);
        if (fetched) AwaitingInstallation[name] = {date, size};
        else WriteRecord(RecordPath, [&] { TDownloadRecord(RecordPath).WriteEntries({{name, {date, size}}}); });
        wait.ProgressBar1.StepIt();
        Application().ProcessMessages();
    };

    TDownloadSessions sessions(*Ftp, folder, TempFolder, DownloadSessions);
    std::deque<std::string> waiting(Names.begin(), Names.end());
    std::vector<std::string> inFlight;  // in the order they started
    std::set<std::string> handedOver;   // archives moved once from a session that went
    bool cancelled = false;
    for (;;) {
        cancelled = cancelled || wait.CancelRequested;
        while (!cancelled && !waiting.empty() && sessions.HasIdle()) {
            wait.ShowProgressItem(waiting.front());
            sessions.Start(waiting.front());
            inFlight.push_back(waiting.front());
            waiting.pop_front();
        }
        if (!cancelled) sessions.OpenFor(waiting.size());
        if (inFlight.empty()) {
            if (cancelled || waiting.empty()) break;
            if (sessions.Usable() == 0) {
                // No session is left: what remains fails as on a dead session, one
                // archive at a time, "Annuler" still looked at before each.
                wait.ShowProgressItem(waiting.front());
                finish(waiting.front(), false);
                waiting.pop_front();
                continue;
            }
        }
        for (const TFinishedDownload& done : sessions.Wait(kSessionPoll)) {
            std::erase(inFlight, done.Name);
            if (done.SessionLost && sessions.Usable() > 0 && handedOver.insert(done.Name).second) {
                waiting.push_front(done.Name);
                continue;
            }
            finish(done.Name, done.Fetched);
            // The label names an archive still coming when there is one.
            if (!inFlight.empty() && wait.Label1.Caption() == done.Name) wait.ShowProgressItem(inFlight.back());
        }
        if (const std::optional<int> percent = sessions.InFlightPercent()) wait.ProgressBar2.SetPosition(*percent);
        Application().ProcessMessages();
    }
    wait.Close();
    return cancelled;
}

void TForm1::CloseSession() {
    if (Ftp->Disconnect())
        StatusBar1().SetSimpleText((Wait1().CancelRequested ? "Téléchargement interrompu. Déconnecté de "
                                                            : "Téléchargement terminé. Déconnecté de ") +
                                   Ftp->HostName);
    else StatusBar1().SetSimpleText("Impossible de se déconnecter du serveur " + CompanyName + ".");
    Ftp.reset();
}

void TForm1::OfferHangUp() {
    if (IsConnected() &&
        MessageDlg("Voulez-vous fermer la connexion à Internet ?", mtConfirmation, {mbYes, mbNo}) == mrYes)
        InternetAutodialHangup(0);
}

std::optional<TInstallReport> TForm1::InstallArchives(const std::string& InstallFolder, const std::string& RecordPath,
                                                      const TRecordEntries& AwaitingInstallation) {
    FileListBox1.Mask = "*.zip";
    FileListBox1.Directory = TempFolder;
    try {
        FileListBox1.Update();
    } catch (const EInOutError& e) {
        // No download could make the folder (c:\temp not writable...): say why.
        Screen().SetCursor(crDefault);
        ErrorBox("Impossible d'ouvrir le répertoire temporaire de téléchargement " + TempFolder + " (" +
                 FrenchReason(e) + ").");
        return std::nullopt;
    }
    const std::vector<std::string> archives = FileListBox1.Items();
    if (archives.empty()) {
        Screen().SetCursor(crDefault);
        ErrorBox("Aucun des fichiers zip n'a été trouvé dans le répertoire temporaire de téléchargement.");
        return std::nullopt;
    }
    TWait1& wait = Wait1();
    wait.StartPhase("Installation des fichiers...", static_cast<int32_t>(archives.size()), 1, false);
    TRecordBatch installed(RecordPath, kRecordBatchInterval);
    TArchiveInstaller installer(ZipReader1, StatusBar1());
    TInstallReport report;
    for (const std::string& archive : archives) {
        wait.ShowProgressItem(archive);
        TInstallVerdict verdict;
        try {
            verdict = Install(installer, TempFolder, archive, InstallFolder);
        } catch (...) {
            // The archives installed before the failure keep their entries when the
            // record can take them; the error shown is the installation's.
            try {
                installed.Flush();
            } catch (const EIniFileException&) {
            }
            throw;
        }
        report.Add(archive, verdict);
        const auto fetched = AwaitingInstallation.find(archive);
        if (verdict == TInstallVerdict::ivInstalled && fetched != AwaitingInstallation.end())
            WriteRecord(RecordPath, [&] { installed.Add(archive, fetched->second); });
        wait.ProgressBar1.StepIt();
        Application().ProcessMessages();
    }
    WriteRecord(RecordPath, [&] { installed.Flush(); });
    wait.Close();
    return report;
}

}  // namespace vrln
