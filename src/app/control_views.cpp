/*
 * Binds control models to Qt widgets by installing a display lambda in the model's OnChange and
 * returning a TControlBinding whose unbind lambda clears it.
 */
#include "app/control_views.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>

#include "platform/controls.h"
#include "app/qt_text.h"

namespace vrln {

TControlBinding& TControlBinding::operator=(TControlBinding&& Other) noexcept {
    if (this != &Other) {
        // The binding held so far is undone before Other's is taken, so its model stops updating.
        Release();
        FUnbind = std::exchange(Other.FUnbind, nullptr);
    }
    return *this;
}

void TControlBinding::Release() {
    // Clearing FUnbind before the call makes each unbind run at most once.
    if (FUnbind) std::exchange(FUnbind, nullptr)();
}

TControlBinding BindView(TProgressBar& Model, QProgressBar& View) {
    auto show = [view = QPointer<QProgressBar>(&View)](TProgressBar& bar) {
        if (!view) return;
        // A maximum below the minimum collapses the range: Min 10 and Max 5 give 10..10.
        view->setRange(bar.Min(), bar.Max() < bar.Min() ? bar.Min() : bar.Max());
        view->setValue(bar.Position());
    };
    show(Model);
    Model.OnChange = show;
    // Model is captured by reference, so it must outlive the binding.
    return TControlBinding([&Model] { Model.OnChange = nullptr; });
}

TControlBinding BindView(TLabel& Model, QLabel& View, bool AutoSize) {
    auto show = [view = QPointer<QLabel>(&View), AutoSize](TLabel& label) {
        if (!view) return;
        view->setText(ToQString(label.Caption()));
        if (AutoSize) view->adjustSize();
    };
    show(Model);
    Model.OnChange = show;
    return TControlBinding([&Model] { Model.OnChange = nullptr; });
}

TControlBinding BindView(TStatusBar& Model, QStatusBar& View) {
    auto show = [view = QPointer<QStatusBar>(&View)](TStatusBar& bar) {
        if (view) view->showMessage(ToQString(bar.SimpleText()));
    };
    show(Model);
    Model.OnChange = show;
    return TControlBinding([&Model] { Model.OnChange = nullptr; });
}

}  // namespace vrln
