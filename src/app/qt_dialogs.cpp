#include "app/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <map>

#include "app/qt_text.h"
#include "app/window_placement.h"
#include "platform/application.h"
#include "platform/winpath.h"

namespace vrln {

namespace {

QMessageBox::Icon IconOf(TDialogIcon icon) {
    switch (icon) {
        case TDialogIcon::diWarning: return QMessageBox::Warning;
        case TDialogIcon::diError: return QMessageBox::Critical;
        case TDialogIcon::diInformation: return QMessageBox::Information;
        case TDialogIcon::diQuestion: return QMessageBox::Question;
        case TDialogIcon::diNone: break;
    }
    return QMessageBox::NoIcon;
}

// Opens centred on the screen by its frame, active, with the keyboard focus on its
// default button: a box of the run may come up while no window of the program has the
// focus (the progress window has just gone).
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* Event) override {
        // The box takes its final size here, before it is mapped.
        QMessageBox::showEvent(Event);
        CentreOnScreen(*this);
        if (QPushButton* button = defaultButton()) button->setFocus();
        activateWindow();
    }
};

TDialogAnswer AskMessage(const TDialogQuestion& question) {
    TMessageBox box(IconOf(question.Icon), ToQString(question.Title), ToQtLines(question.Text), QMessageBox::NoButton,
                    nullptr, Qt::Dialog);
    box.setWindowModality(Qt::ApplicationModal);
    std::map<QAbstractButton*, int> results;
    for (const TDialogButton& b : question.Buttons) {
        QPushButton* button = box.addButton(ToQString(b.Caption), QMessageBox::ActionRole);
        results[button] = b.Result;
        if (b.Result == question.DefaultResult) box.setDefaultButton(button);
        if (question.CancelResult != 0 && b.Result == question.CancelResult) box.setEscapeButton(button);
    }
    // Set last: QMessageBox drops it from the flags given to its constructor (seen with
    // Qt 6.4), and a box of a failed installation would open behind the progress window.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    auto chosen = results.find(box.clickedButton());
    if (chosen != results.end()) return TDialogAnswer::Button(chosen->second);
    return TDialogAnswer::Button(question.CancelResult != 0 ? question.CancelResult : question.DefaultResult);
}

// "Zip Files (*.ZIP)|*.zip|All Files (*.*)|*.*" -> "Zip Files (*.ZIP) (*.zip);;All Files (*.*) (*.*)".
QString QtFilter(const std::string& filter) {
    const QStringList parts = ToQString(filter).split(QChar('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QChar(';'), QChar(' ')) +
                       QStringLiteral(")");
    return filters.join(QStringLiteral(";;"));
}

TDialogAnswer AskPath(const TDialogQuestion& question) {
    const QString title = ToQString(question.Title);
    const QString start = ToQString(question.InitialDir.empty() ? std::string() : ToNativePath(question.InitialDir));
    const QString chosen = question.Kind == TDialogKind::dkOpenFile
                               ? QFileDialog::getOpenFileName(nullptr, title, start, QtFilter(question.Filter))
                               : QFileDialog::getExistingDirectory(nullptr, title, start);
    // Native paths start with '/', which the program's path layer takes as they are.
    if (chosen.isEmpty()) return TDialogAnswer::Cancel();
    return TDialogAnswer::Choose(FromQString(chosen));
}

}  // namespace

TDialogAnswer TQtDialogs::Ask(const TDialogQuestion& Question) {
    return Question.Kind == TDialogKind::dkMessage ? AskMessage(Question) : AskPath(Question);
}

void TQtDialogs::CursorChanged(TCursor Cursor) {
    if (FOverride) QApplication::restoreOverrideCursor();
    FOverride = Cursor != crDefault;
    if (FOverride) QApplication::setOverrideCursor(Cursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor);
}

void InstallQtServices() {
    SetDialogService(std::make_shared<TQtDialogs>());
    Application().SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
}

}  // namespace vrln
