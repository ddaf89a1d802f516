#include "app/main_form.h"

#include <QCloseEvent>
#include <QPixmap>

#include "app/install_filter.h"
#include "app/qt_text.h"
#include "app/wait_form.h"
#include "app/window_closer.h"
#include "ftp/simple_ftp.h"
#include "platform/application.h"

namespace vrln {

namespace {

const char* const kPackSizeItems[] = {"100 images (1,2 Mo)", "200 images (4,2 Mo)", "300 images (7,4 Mo)",
                                      "359 images (8,1 Mo)"};

void PlacePicture(QLabel& image, int left, int top, const char* resource) {
    const QPixmap picture(QString::fromLatin1(resource));
    image.setPixmap(picture);
    // Sized to its bitmap.
    image.setGeometry(left, top, picture.width(), picture.height());
}

void PlaceWrappedLabel(QLabel& label, int left, int top, int width, int height) {
    label.setGeometry(left, top, width, height);
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PlaceButton(QPushButton& button, const char* caption, int left) {
    button.setText(QString::fromUtf8(caption));
    button.setGeometry(left, 304, 75, 25);
    // Return presses the focused button, as on the original platform.
    button.setAutoDefault(true);
}

// True for the life of the object, false again however its scope is left.
class TRaisedFlag {
public:
    explicit TRaisedFlag(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TRaisedFlag() { FFlag = false; }
    TRaisedFlag(const TRaisedFlag&) = delete;
    TRaisedFlag& operator=(const TRaisedFlag&) = delete;

private:
    bool& FFlag;
};

}  // namespace

TForm1::TForm1(TServerAddress Server, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FServer(std::move(Server)) {
    setObjectName("Form1");
    setWindowTitle("Form1");
    LayOut();
    FormCreate(this);
}

TForm1::~TForm1() = default;

void TForm1::LayOut() {
    setFixedSize(489, 357);

    FBevel2.setGeometry(176, 8, 305, 265);
    // A sunken box: shadow on the top and left edges, light on the bottom and right.
    FBevel2.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A bottom line only: the lower edge of the 8, 280, 473 x 10 box.
    FBevel1.setGeometry(8, 288, 473, 2);
    FBevel1.setFrameStyle(QFrame::HLine | QFrame::Sunken);
    PlacePicture(FImage1, 8, 8, ":/images/illustration.png");
    PlacePicture(FImage2, 192, 24, ":/images/pictures.png");

    FRadioGroup1.setTitle(QStringLiteral("Télécharger"));
    FRadioGroup1.setGeometry(328, 24, 137, 181);
    // The items share the height under the caption evenly, as a radio group lays them
    // out: one slot each, the rest of the division split above and below.
    const int itemCount = static_cast<int>(FRadioItems.size());
    const int itemsHeight = 181 - FRadioGroup1.CaptionHeight() - 5;
    const int itemHeight = itemsHeight / itemCount;
    const int itemsTop = FRadioGroup1.CaptionHeight() + 1 + (itemsHeight % itemCount) / 2;
    for (int i = 0; i < itemCount; ++i) {
        QRadioButton& item = FRadioItems[static_cast<size_t>(i)];
        item.setParent(&FRadioGroup1);
        item.setText(QString::fromUtf8(kPackSizeItems[i]));
        item.setGeometry(8, itemsTop + i * itemHeight + (itemHeight - 17) / 2, 125, 17);
        FRadioButtons.addButton(&item, static_cast<int>(i));
    }
    FRadioButtons.setExclusive(true);
    SetRadioGroup1ItemIndex(0);

    PlaceWrappedLabel(FLabel1, 200, 216, 265, 41);
    FLabel1.setText(QStringLiteral("Label1"));
    PlaceWrappedLabel(FLabel2, 8, 296, 305, 40);
    FLabel2.setText(
        QStringLiteral("La mise à jour s'effectue via Internet. Quand vous cliquerez sur OK, il vous sera "
                       "demandé de vous connecter si vous ne l'êtes pas déjà actuellement."));

    PlaceButton(FButton1, "OK", 320);
    PlaceButton(FButton2, "Annuler", 408);
    setTabOrder(&FButton1, &FButton2);
    setTabOrder(&FButton2, &FRadioItems[0]);
    // Exceptions must not cross Qt's event loop: the default error box takes them, as
    // the message loop of the original platform did.
    connect(&FButton1, &QPushButton::clicked, this, [this] {
        try {
            Button1Click(&FButton1);
        } catch (...) {
            Application().HandleException(std::current_exception());
        }
    });
    connect(&FButton2, &QPushButton::clicked, this, [this] { Button2Click(&FButton2); });

    FStatusBarView.setGeometry(0, 338, 489, 19);
    FStatusBarView.setSizeGripEnabled(false);
    FStatusBar1.SetSimplePanel(true);
    FStatusBarBinding = BindView(FStatusBar1, FStatusBarView);

    FButton1.setFocus();
}

int TForm1::RadioGroup1ItemIndex() const { return FRadioButtons.checkedId(); }

void TForm1::SetRadioGroup1ItemIndex(int Index) { FRadioItems.at(static_cast<size_t>(Index)).setChecked(true); }

void TForm1::FormCreate(QObject* /*Sender*/) {
    ProductName = "Vorlena";
    ProductExe = "Tesmir20.exe";
    WindowTitleFragment = "XXXXX";
    WindowClassFragment = "tform1";
    FtpHost = FServer.Host;
    FtpPort = FServer.Port;
    FtpUser = "anonymous";
    FtpPassword = "";
    RemoteFolder = "vrln";
    RecordFileName = "vrln.log";
    TempFolder = "c:\\temp\\vrln\\";
    CompanyName = "Ostrada";
    CloseRunningWindow = false;
    StripSubfolder = false;
    SubfolderName = "rien";
    DownloadSessions = 4;

    Application().SetTitle("Mise à jour de " + QuotedProductName() + " par Internet");
    setWindowTitle(ToQString(Application().Title()));
    FLabel1.setText(ToQString("Cliquez sur \"OK\" pour installer la mise à jour de " + QuotedProductName() + "."));

    ZipReader1.RecreateDirs = true;
    ZipReader1.OverwriteMode = TUZOverwriteMode::Always;
    ZipReader1.DoAll = true;
    ZipReader1.ReplaceReadOnly = true;
    ZipReader1.OnFilePercentDone = [this](TObject* sender, int percent) { ZipReader1FilePercentDone(sender, percent); };
    // Archives come unauthenticated: some members are never installed (install_filter.h).
    ZipReader1.OnStartUnZip = [this](TObject* sender, int fileIndex, std::string& fName, bool& skip) {
        ZipReader1StartUnZip(sender, fileIndex, fName, skip);
    };
    ZipReader1.OnStartFolder = ZipReader1.OnStartUnZip;
}

void TForm1::Button1Click(QObject* /*Sender*/) {
    // The buttons are already disabled while a run is in progress; this guard holds
    // even if a click was queued before that.
    if (FRunning) return;
    FRunning = true;
    // The run sets the hourglass itself; an error leaving it must not keep it on.
    TCursorGuard cursorAfterRun(crDefault);
    FButton1.setEnabled(false);
    FButton2.setEnabled(false);
    {
        // Cleared however the run ends: after an error the user closes the window.
        const TRaisedFlag inProgress(FRunInProgress);
        if (CloseRunningWindow) CloseWindowByName(WindowTitleFragment, WindowClassFragment);
        RunUpdate();
    }
    close();
}

void TForm1::closeEvent(QCloseEvent* Event) {
    if (!FRunInProgress) {
        Event->accept();
        return;
    }
    // The run's boxes need their window, and its downloads must not go on unseen: a
    // close request stops the downloads as "Annuler" does, and is refused.
    if (FWait1 && FWait1->isVisible() && FWait1->CancelBtn().isEnabled()) FWait1->CancelBtnClick(this);
    Event->ignore();
}

void TForm1::Button2Click(QObject* /*Sender*/) { close(); }

void TForm1::ZipReader1FilePercentDone(TObject* /*Sender*/, int Percent) {
    Wait1().ProgressBar2.SetPosition(Percent);
    Application().ProcessMessages();
}

void TForm1::ZipReader1StartUnZip(TObject* /*Sender*/, int /*FileIndex*/, std::string& FName, bool& Skip) {
    if (!TInstallFilter(ZipReader1.DestDir(), ProductExe, RecordFileName).Refuses(FName)) return;
    Skip = true;
    const std::string folder = ZipReader1.DestDir() + "\\";
    const bool inside = FName.compare(0, folder.size(), folder) == 0;
    StatusBar1().SetSimpleText("Fichier non installé : " + ShownName(inside ? FName.substr(folder.size()) : FName));
}

TWait1& TForm1::Wait1() const {
    if (!FWait1) throw Exception("The progress window is not attached to the main window");
    return *FWait1;
}

}  // namespace vrln
