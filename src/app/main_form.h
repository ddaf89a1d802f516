// TForm1: the updater's main window. Its creation fixes every setting of the update
// (constants, nothing is read from files, the command line or the environment),
// builds the window's texts and lays out its controls; "OK" runs the update once and
// closes the window, "Annuler" closes it at once.
//
// The update run (update_run.cpp) stays on the user-interface thread, apart from the
// transfers of the download phase, which run on the sessions' own threads
// (download_sessions.h); the window keeps answering through
// Application().ProcessMessages() at fixed points, so window handlers run nested
// inside the run. The buttons are disabled for good before the
// run starts, and a guard refuses a second run should a click arrive anyway. While
// the run is in progress the window refuses to be closed (Alt+F4, its close box):
// during the downloads the request stops them as the progress window's "Annuler"
// does; afterwards it is ignored. The run's boxes thus always have the window behind
// them.
//
// The server comes from the program's build (main.cpp); FormCreate assigns it with
// the other settings. Settings are public fields, so tests and benchmarks may also
// point FtpHost and FtpPort elsewhere after construction.
#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/control_views.h"
#include "app/dialog_font.h"
#include "app/download_record.h"
#include "app/file_list_box.h"
#include "app/group_frame.h"
#include "app/install_report.h"
#include "ftp/wininet_control.h"
#include "platform/controls.h"
#include "platform/exception.h"
#include "zip/zip_reader.h"

namespace vrln {

class TSimpleFTP;
class TWait1;

// A write of the update that failed (full disk, read-only folder), told in French; it
// ends the run and reaches the default error box like any other error.
VRLN_DECLARE_EXCEPTION(EUpdateWriteError, Exception);

// The maker's FTP server, fixed when the program is built (VRLN_FTP_HOST/PORT).
struct TServerAddress {
    std::string Host;
    int32_t Port = 21;
};

class TForm1 : public QWidget {
public:
    explicit TForm1(TServerAddress Server, QWidget* Parent = nullptr);
    ~TForm1() override;

    // ---- settings, fixed by FormCreate ----
    std::string ProductName;
    std::string ProductExe;
    std::string WindowTitleFragment;
    std::string WindowClassFragment;
    std::string FtpHost;
    int32_t FtpPort = 21;
    std::string FtpUser;
    std::string FtpPassword;
    std::string RemoteFolder;
    std::string RecordFileName;
    std::string TempFolder;
    std::string CompanyName;
    bool CloseRunningWindow = false;
    bool StripSubfolder = false;
    std::string SubfolderName;
    // Waits of the FTP session, in milliseconds: long enough for a slow server, short
    // enough that a dead one ends the run while the user still waits for it.
    uint32_t FtpTimeout = 30000;
    // A transfer slower than the component's floor for this long fails (and is tried
    // once more on a new session): a dripping server cannot hold the run for hours.
    uint32_t FtpLowSpeedTime = DefaultLowSpeedTime;
    // FTP sessions that download at once (download_sessions.h); 1 fetches one archive
    // after the other on the run's session alone.
    int32_t DownloadSessions = 4;
    // The FTP component of the current run; none outside it.
    std::unique_ptr<TSimpleFTP> Ftp;

    // ---- controls the run uses ----
    TStatusBar& StatusBar1() { return FStatusBar1; }
    TZipReader ZipReader1;
    TFileListBox FileListBox1;
    QPushButton& Button1() { return FButton1; }
    QPushButton& Button2() { return FButton2; }
    // Index of the checked pack size (0 to 3); the group always has one checked.
    int RadioGroup1ItemIndex() const;
    void SetRadioGroup1ItemIndex(int Index);

    // The progress window the run drives (created after this window, as at start-up);
    // it must outlive every run.
    void AttachProgressWindow(TWait1& Window) { FWait1 = &Window; }

    // ---- handlers ----
    void FormCreate(QObject* Sender);
    void Button1Click(QObject* Sender = nullptr);
    void Button2Click(QObject* Sender = nullptr);
    void ZipReader1FilePercentDone(TObject* Sender, int Percent);
    // Refuses the members an update never installs (install_filter.h), files and
    // folders alike, naming each in the status bar.
    void ZipReader1StartUnZip(TObject* Sender, int FileIndex, std::string& FName, bool& Skip);

    // ---- the update run (update_run.cpp) ----
    void RunUpdate();
    void CleanFolder(const std::string& Folder);
    // The status text of one download that ended; a failed one leaves no file behind.
    void ReportDownload(const std::string& Name, const std::string& Folder, bool Fetched);
    static int64_t LocalFileSize(const std::string& Path);
    static bool IsConnected();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void LayOut();
    std::string QuotedProductName() const { return "\"" + ProductName + "\""; }
    void ErrorBox(const std::string& Reason);

    // Steps of the run (update_run.cpp). Those that can end it show their box and
    // answer "" or false.
    std::string FindInstallFolder();
    bool OpenSession();
    std::vector<std::string> SelectArchives(const std::string& RecordPath);
    // True when "Annuler" stopped the downloads.
    bool DownloadArchives(const std::vector<std::string>& Names, const std::string& RecordPath,
                          TRecordEntries& AwaitingInstallation);
    void CloseSession();
    void OfferHangUp();
    // What was installed; none when there was nothing to install (the box is shown).
    std::optional<TInstallReport> InstallArchives(const std::string& InstallFolder, const std::string& RecordPath,
                                                  const TRecordEntries& AwaitingInstallation);

    TWait1& Wait1() const;

    const TServerAddress FServer;
    TWait1* FWait1 = nullptr;
    bool FRunning = false;
    bool FRunInProgress = false;

    // Controls, owned by the window as members (declared before the bindings below).
    QFrame FBevel1{this};
    QLabel FImage1{this};
    QFrame FBevel2{this};
    QLabel FImage2{this};
    TGroupFrame FRadioGroup1{this};
    std::array<QRadioButton, 4> FRadioItems;
    QButtonGroup FRadioButtons{this};
    TBoldLabel FLabel1{this};
    QLabel FLabel2{this};
    QPushButton FButton1{this};
    QPushButton FButton2{this};
    QStatusBar FStatusBarView{this};
    TStatusBar FStatusBar1;
    TControlBinding FStatusBarBinding;
};

}  // namespace vrln
