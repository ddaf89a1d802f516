/*
 * Implements the control models, each notifying its OnChange only when a value really changes. All
 * progress-bar setters pass the full state to Update, which clamps the position and compares it
 * against the stored state before storing and notifying. Status panels report their changes to the
 * owning bar, so a view needs to observe only the bar.
 */
#include "platform/controls.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace vrln {
namespace {

int ClampToInt(int64_t value) {
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// Every setter funnels through here so that the position is re-clamped whenever the
// range moves and the view hears of a change exactly once.
void TProgressBar::Update(int Min, int Max, int Position, int Step) {
    // std::max keeps the clamp's upper bound from falling below Min. With Min 50, Max 10 and
    // Position 30, the position becomes 50.
    Position = std::clamp(Position, Min, std::max(Min, Max));
    if (Min == FMin && Max == FMax && Position == FPosition && Step == FStep) return;
    FMin = Min;
    FMax = Max;
    FPosition = Position;
    FStep = Step;
    if (OnChange) OnChange(*this);
}

void TProgressBar::SetMin(int Value) { Update(Value, FMax, FPosition, FStep); }
void TProgressBar::SetMax(int Value) { Update(FMin, Value, FPosition, FStep); }
void TProgressBar::SetRange(int Min, int Max) { Update(Min, Max, FPosition, FStep); }
void TProgressBar::SetPosition(int Value) { Update(FMin, FMax, Value, FStep); }
void TProgressBar::SetStep(int Value) { Update(FMin, FMax, FPosition, Value); }

void TProgressBar::StepIt() {
    // Summed in 64 bits so that Position + Step cannot overflow int. With range 0..100, Step 10
    // and Position 95, the sum is 105, which passes Max and wraps to 0.
    int64_t next = int64_t{FPosition} + FStep;
    if (next > FMax) next = FMin;
    else if (next < FMin) next = FMax;
    Update(FMin, FMax, ClampToInt(next), FStep);
}

// ClampToInt brings an out-of-range sum back into int, and Update then clamps it to [Min, Max].
void TProgressBar::StepBy(int Delta) { Update(FMin, FMax, ClampToInt(int64_t{FPosition} + Delta), FStep); }

void TLabel::SetCaption(std::string Value) {
    if (Value == FCaption) return;
    FCaption = std::move(Value);
    if (OnChange) OnChange(*this);
}

void TStatusPanel::SetText(std::string Value) {
    if (Value == FText) return;
    FText = std::move(Value);
    FOwner.Changed();
}

void TStatusBar::SetSimplePanel(bool Value) {
    if (Value == FSimplePanel) return;
    FSimplePanel = Value;
    Changed();
}

void TStatusBar::SetSimpleText(std::string Value) {
    if (Value == FSimpleText) return;
    FSimpleText = std::move(Value);
    Changed();
}

// The non-const overload calls the const one, so both share a single bounds check.
TStatusPanel& TStatusBar::Panel(int Index) { return const_cast<TStatusPanel&>(std::as_const(*this).Panel(Index)); }

const TStatusPanel& TStatusBar::Panel(int Index) const {
    if (Index < 0 || Index >= PanelCount())
        throw EControlError("Status bar panel index out of bounds (" + std::to_string(Index) + ")");
    return *FPanels[static_cast<size_t>(Index)];
}

TStatusPanel& TStatusBar::AddPanel() {
    // Only TStatusBar can make a TKey, so panels cannot be created outside AddPanel.
    FPanels.push_back(std::make_unique<TStatusPanel>(TStatusPanel::TKey{}, *this));
    Changed();
    return *FPanels.back();
}

void TStatusBar::ClearPanels() {
    if (FPanels.empty()) return;
    FPanels.clear();
    Changed();
}

void TStatusBar::Changed() {
    if (OnChange) OnChange(*this);
}

}  // namespace vrln
