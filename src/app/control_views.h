// Qt widgets as views of the platform's control models.
//
// Components drive models (platform/controls.h); a widget shows one by being bound to
// it. Binding copies the model's values to the widget at once and then after every
// change. The returned binding is the only link: destroying it unbinds, and a widget
// destroyed first is noticed (the view is held through QPointer), so no model ever
// reaches a dead widget. A model has one view at a time: binding another replaces it.
#pragma once

#include <functional>
#include <utility>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace vrln {

class TLabel;
class TProgressBar;
class TStatusBar;

class TControlBinding {
public:
    TControlBinding() = default;
    explicit TControlBinding(std::function<void()> Unbind) : FUnbind(std::move(Unbind)) {}
    TControlBinding(TControlBinding&& Other) noexcept : FUnbind(std::exchange(Other.FUnbind, nullptr)) {}
    TControlBinding& operator=(TControlBinding&& Other) noexcept;
    TControlBinding(const TControlBinding&) = delete;
    TControlBinding& operator=(const TControlBinding&) = delete;
    ~TControlBinding() { Release(); }

private:
    void Release();
    std::function<void()> FUnbind;
};

[[nodiscard]] TControlBinding BindView(TProgressBar& Model, QProgressBar& View);
// A label whose widget sizes itself to the text, as a label with AutoSize does.
[[nodiscard]] TControlBinding BindView(TLabel& Model, QLabel& View, bool AutoSize);
// Shows the simple text (the bar is used with one simple panel here).
[[nodiscard]] TControlBinding BindView(TStatusBar& Model, QStatusBar& View);

}  // namespace vrln
