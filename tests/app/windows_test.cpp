// The two windows as a user meets them: texts, layout, keyboard, the progress window's
// operations and its refusal to be closed, the default error box after a failed run.
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/main_form.h"
#include "app/qt_text.h"
#include "app/updater_program.h"
#include "app/wait_form.h"
#include "platform/application.h"
#include "updater_fixture.h"

namespace vrln {
namespace {

// This caption is expected as the application title, as the main window's title, and as the title
// of the default error box.
const std::string kCaption = "Mise à jour de \"Vorlena\" par Internet";

class WindowsTest : public UpdaterTest {};

TEST_F(WindowsTest, MainWindowTextsAndLayout) {
    TUpdaterProgram program(TServerAddress{"ftp.ostrada.example", 21});
    TForm1& form = program.Form1();
    EXPECT_EQ(Application().Title(), kCaption);
    EXPECT_EQ(FromQString(form.windowTitle()), kCaption);
    // The size is fixed: minimum equals maximum, and only the close button is offered.
    EXPECT_EQ(form.size(), QSize(489, 357));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.FtpHost, "ftp.ostrada.example");
    EXPECT_EQ(form.RadioGroup1ItemIndex(), 0);

    std::vector<std::string> labels;
    // Labels with no text are skipped before the instruction text is searched for.
    for (QLabel* label : form.findChildren<QLabel*>())
        if (!label->text().isEmpty()) labels.push_back(FromQString(label->text()));
    EXPECT_NE(
        std::find(labels.begin(), labels.end(), "Cliquez sur \"OK\" pour installer la mise à jour de \"Vorlena\"."),
        labels.end());
    std::vector<std::string> items;
    for (QRadioButton* item : form.findChildren<QRadioButton*>()) items.push_back(FromQString(item->text()));
    EXPECT_EQ(items, (std::vector<std::string>{"100 images (1,2 Mo)", "200 images (4,2 Mo)", "300 images (7,4 Mo)",
                                               "359 images (8,1 Mo)"}));

    // Every text fits its control as laid out.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        // For a word-wrapped label, the height it needs at its current width must fit within its
        // laid-out height.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            EXPECT_LE(needed, label->height()) << FromQString(label->text());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The '&' mnemonic marker is not drawn, so it is removed before measuring; radio items
            // get 20 pixels of allowance and other buttons 8.
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text().remove('&')) +
                          (qobject_cast<QRadioButton*>(w) ? 20 : 8),
                      button->width())
                << FromQString(button->text());
        }
    }
    // The progress window stays hidden until a run shows it.
    EXPECT_FALSE(program.Wait1().isVisible());
}

// Return on the focused "OK" starts the run; here the run stops at once (no product).
TEST_F(WindowsTest, ReturnOnOkStartsTheRunAndAnnulerEndsWithoutIt) {
    // With system.reg removed, no product is registered, so the run stops at once with an "Erreur"
    // box.
    std::filesystem::remove(Prefix.Path() + "/system.reg");
    {
        TUpdaterProgram program(TServerAddress{"127.0.0.1", 1});
        TForm1& form = program.Form1();
        form.show();
        // Making the form the active window lets the key event reach the focused button.
        QApplication::setActiveWindow(&form);
        form.Button1().setFocus();
        ASSERT_TRUE(form.Button1().hasFocus());
        QTest::keyClick(&form.Button1(), Qt::Key_Return);
        ASSERT_EQ(Headless->Questions().size(), 1u);
        EXPECT_EQ(Headless->Questions()[0].Title, "Erreur");
        EXPECT_FALSE(form.isVisible()) << "the window closes after the run";
        EXPECT_FALSE(form.Button1().isEnabled());
        EXPECT_FALSE(form.Button2().isEnabled());
    }
    {
        // This is a second program in the same fixture, so the recorded count still includes the
        // box from the first block.
        TUpdaterProgram program(TServerAddress{"127.0.0.1", 1});
        program.Form1().show();
        program.Form1().Button2().click();
        EXPECT_FALSE(program.Form1().isVisible());
        EXPECT_EQ(Headless->Questions().size(), 1u) << "Annuler asks nothing and touches nothing";
    }
}

// An error escaping the run is shown titled with the application title; the windows
// stay as they were, both buttons disabled, until the user closes the main window.
TEST_F(WindowsTest, ErrorEscapingTheRunShowsTheDefaultErrorBox) {
    // A registry default value of another type cannot be read as a path.
    testkit::WriteFile(Prefix.Path() + "/system.reg",
                       "WINE REGISTRY Version 2\n\n"
                       "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Tesmir20.exe] 1\n"
                       "@=dword:00000001\n");
    TUpdaterProgram program(TServerAddress{"127.0.0.1", 1});
    TForm1& form = program.Form1();
    form.show();
    form.Button1().click();
    ASSERT_EQ(Headless->Questions().size(), 1u);
    EXPECT_EQ(Headless->Questions()[0].Title, kCaption);
    EXPECT_EQ(Headless->Questions()[0].Icon, TDialogIcon::diError);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Button1().isEnabled());
    EXPECT_FALSE(form.Button2().isEnabled());
    // After the error, the busy cursor has been restored.
    EXPECT_EQ(Screen().Cursor(), crDefault);
    // Both buttons stay disabled, so a second click asks nothing and leaves the count at one.
    form.Button1().click();  // disabled: nothing happens
    EXPECT_EQ(Headless->Questions().size(), 1u);
}

// The main window as drawn, against the layout's coordinates: Bevel2 (176, 8,
// 305 x 265) a sunken box, one shadow line on its top and left edges and one light
// line on its bottom and right edges; the radio group's (328, 24) frame line through
// the middle of its caption; Label1 in bold of the other labels' face and spacing.
TEST_F(WindowsTest, MainWindowDrawnAsLaidOut) {
    TUpdaterProgram program(TServerAddress{"127.0.0.1", 1});
    TForm1& form = program.Form1();
    const QImage shot = form.grab().toImage();
    const QRgb background = form.palette().color(QPalette::Window).rgb();
    const auto lightness = [&](int x, int y) { return QColor(shot.pixel(x, y)).lightness(); };
    // A pixel darker than the window ground counts as shadow, and a lighter one counts as light.
    const int ground = QColor(background).lightness();

    // Samples are taken at y 20, 60 and so on up to 220. The edges lie at x 176 and at 176 + 305 -
    // 1 = 480, and the top and bottom lie at y 8 and at 8 + 265 - 1 = 272.
    for (int y = 20; y < 260; y += 40) {
        EXPECT_LT(lightness(176, y), ground) << "left edge, y " << y;
        EXPECT_EQ(shot.pixel(177, y), background) << "a single line, y " << y;
        EXPECT_GT(lightness(480, y), ground) << "right edge, y " << y;
        EXPECT_EQ(shot.pixel(479, y), background) << "a single line, y " << y;
    }
    for (int x = 200; x < 460; x += 40) {
        EXPECT_LT(lightness(x, 8), ground) << "top edge, x " << x;
        EXPECT_GT(lightness(x, 272), ground) << "bottom edge, x " << x;
    }

    auto* group = form.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    const int captionHeight = group->fontMetrics().height();
    // The frame line lies at the caption's vertical middle. For example, with a 16-pixel font
    // height, 24 + 8 - 1 = 31.
    const int lineY = 24 + captionHeight / 2 - 1;
    EXPECT_LT(lightness(330, lineY), ground) << "the frame line left of the caption";
    EXPECT_EQ(shot.pixel(330, 24), background) << "no line above the caption's middle";
    // The caption text is scanned from x 337 to two pixels short of its measured right end, so the
    // frame line beside it is not counted as ink.
    const int captionRight = 336 + group->fontMetrics().horizontalAdvance(group->title());
    // These start beyond any row, so a caption with no dark pixels fails both checks below.
    int textTop = 1000, textBottom = -1;
    for (int y = 24; y < 24 + captionHeight; ++y)
        for (int x = 337; x < captionRight - 1; ++x)
            if (lightness(x, y) < ground / 2) {
                textTop = std::min(textTop, y);
                textBottom = std::max(textBottom, y);
            }
    EXPECT_LT(textTop, lineY) << "the caption straddles the frame line";
    EXPECT_GT(textBottom, lineY) << "the caption straddles the frame line";

    // Rows with text in a label's rectangle: the first row of each line and the number
    // of dark pixels.
    struct Ink {
        std::vector<int> LineStarts;
        int Pixels = 0;
    };
    // A line starts at each row that has ink after a row without ink. For example, rows with ink,
    // ink, none, ink give two line starts and the sum of all their dark pixels.
    const auto inkOf = [&](QRect area) {
        Ink ink;
        bool previousDark = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int dark = 0;
            for (int x = area.left(); x <= area.right(); ++x) dark += lightness(x, y) < ground / 2 ? 1 : 0;
            if (dark && !previousDark) ink.LineStarts.push_back(y);
            previousDark = dark > 0;
            ink.Pixels += dark;
        }
        return ink;
    };
    // Label1's rectangle lies inside the bevel, and Label2's lies below it across the window.
    const Ink label1 = inkOf(QRect(200, 216, 265, 41));
    const Ink label2 = inkOf(QRect(8, 296, 305, 40));
    // Label1 wraps to two lines and Label2 to three; the distance from first to second line start
    // must match.
    ASSERT_EQ(label1.LineStarts.size(), 2u);
    ASSERT_EQ(label2.LineStarts.size(), 3u);
    EXPECT_EQ(label1.LineStarts[1] - label1.LineStarts[0], label2.LineStarts[1] - label2.LineStarts[0])
        << "the lines of both labels are spaced alike";
    // This reference label has Label1's text, size, alignment and palette but the default face, so
    // its ink count is the regular weight.
    QLabel regular(QStringLiteral("Cliquez sur \"OK\" pour installer la mise à jour de \"Vorlena\"."));
    regular.setWordWrap(true);
    regular.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    regular.setFixedSize(265, 41);
    regular.setPalette(form.palette());
    const QImage plain = regular.grab().toImage();
    int plainPixels = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) plainPixels += QColor(plain.pixel(x, y)).lightness() < ground / 2;
    // Bold must leave more than a quarter more ink. For example, 1000 regular pixels requires over
    // 1250.
    EXPECT_GT(label1.Pixels, plainPixels * 5 / 4) << "bolder than the same text in the regular face";
}

TEST_F(WindowsTest, ProgressWindowOperations) {
    TUpdaterProgram program(TServerAddress{"127.0.0.1", 1});
    TWait1& wait = program.Wait1();
    EXPECT_EQ(wait.size(), QSize(313, 147));
    EXPECT_TRUE(wait.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(wait.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(wait.windowFlags() & Qt::WindowSystemMenuHint);

    // With true, the Cancel button accepts clicks, as the clicks below show; with false, it is
    // disabled and the request flag and item caption are cleared.
    wait.ResetProgress(true);
    wait.ProgressBar1.SetPosition(0);
    // The first range becomes ProgressBar1's maximum; ProgressBar2 keeps 0 to 100, and the second
    // argument becomes its position, as the last check shows.
    wait.SetProgressRanges(3, 0);
    wait.Show();
    EXPECT_EQ(wait.ProgressBar1.Max(), 3);
    EXPECT_EQ(wait.ProgressBar2.Min(), 0);
    EXPECT_EQ(wait.ProgressBar2.Max(), 100);
    wait.CancelBtn().click();
    // A second click leaves the request recorded and the window open.
    wait.CancelBtn().click();
    EXPECT_TRUE(wait.CancelRequested);
    EXPECT_TRUE(wait.isVisible()) << "Annuler only records the request";

    // The user cannot close it; the run can.
    EXPECT_FALSE(wait.close());
    EXPECT_TRUE(wait.isVisible());
    for (int i = 0; i < 3; ++i) wait.ProgressBar1.StepIt();
    EXPECT_EQ(wait.ProgressBar1.Position(), 3) << "full after as many steps as its maximum";
    wait.ShowProgressItem("archive.zip");
    EXPECT_EQ(wait.Label1.Caption(), "archive.zip");
    wait.Close();
    EXPECT_FALSE(wait.isVisible());

    wait.ResetProgress(false);
    EXPECT_FALSE(wait.CancelRequested);
    EXPECT_EQ(wait.Label1.Caption(), "");
    EXPECT_FALSE(wait.CancelBtn().isEnabled());
    wait.CancelBtn().click();
    // While disabled, the button ignores the click, so no request is recorded.
    EXPECT_FALSE(wait.CancelRequested) << "disabled during installation";
    wait.SetProgressRanges(2, 1);
    EXPECT_EQ(wait.ProgressBar2.Position(), 1);
}

}  // namespace
}  // namespace vrln
