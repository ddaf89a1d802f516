// Models of the controls that components drive: progress bar, label, status bar.
//
// Components (the FTP client, the progress window) hold non-owning pointers to these
// models and set their properties; a view (a Qt widget, a test) binds to a model
// through its OnChange observer, which runs synchronously after every change that
// alters a value. Setting a property to the value it already has notifies nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace vrln {

VRLN_DECLARE_EXCEPTION(EControlError, Exception);

// A progress bar as the platform's progress control behaves: the position always
// lies in [Min, Max] (a position outside is clamped, also when the range moves under
// it); StepIt advances by Step and starts over at Min once it passes Max (or at Max
// once a negative step passes Min); StepBy moves by any amount and clamps. A range
// whose Max is below Min pins the position to Min.
class TProgressBar {
public:
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    int Step() const { return FStep; }

    void SetMin(int Value);
    void SetMax(int Value);
    void SetRange(int Min, int Max);
    void SetPosition(int Value);
    void SetStep(int Value);
    void StepIt();
    void StepBy(int Delta);

    std::function<void(TProgressBar& Sender)> OnChange;

private:
    void Update(int Min, int Max, int Position, int Step);

    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    int FStep = 10;
};

class TLabel {
public:
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string Value);

    std::function<void(TLabel& Sender)> OnChange;

private:
    std::string FCaption;
};

class TStatusBar;

class TStatusPanel {
public:
    const std::string& Text() const { return FText; }
    void SetText(std::string Value);

    // Panels are made by TStatusBar::AddPanel only.
    class TKey {
        friend class TStatusBar;
        TKey() = default;
    };
    TStatusPanel(TKey, TStatusBar& Owner) : FOwner(Owner) {}

private:
    TStatusBar& FOwner;
    std::string FText;
};

// A status bar shows either one simple text (SimplePanel on) or its panels.
class TStatusBar {
public:
    TStatusBar() = default;
    TStatusBar(const TStatusBar&) = delete;
    TStatusBar& operator=(const TStatusBar&) = delete;

    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool Value);
    const std::string& SimpleText() const { return FSimpleText; }
    void SetSimpleText(std::string Value);

    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    // Raises EControlError naming the index when there is no such panel.
    TStatusPanel& Panel(int Index);
    const TStatusPanel& Panel(int Index) const;
    TStatusPanel& AddPanel();
    void ClearPanels();

    std::function<void(TStatusBar& Sender)> OnChange;

private:
    friend class TStatusPanel;
    void Changed();

    bool FSimplePanel = false;
    std::string FSimpleText;
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
};

}  // namespace vrln
