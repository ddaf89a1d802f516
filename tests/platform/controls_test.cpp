#include "platform/controls.h"

#include <climits>
#include <gtest/gtest.h>

#include "platform/debug.h"

using namespace vrln;

namespace {

struct BarState {
    int Min, Max, Position;
    bool operator==(const BarState&) const = default;
};

BarState StateOf(const TProgressBar& b) { return {b.Min(), b.Max(), b.Position()}; }

TEST(TProgressBar, PositionStaysInsideTheRange) {
    struct Case {
        const char* Name;
        void (*Act)(TProgressBar&);
        BarState Expected;
    } cases[] = {
        {"defaults", [](TProgressBar&) {}, {0, 100, 0}},
        {"above max", [](TProgressBar& b) { b.SetPosition(250); }, {0, 100, 100}},
        {"below min", [](TProgressBar& b) { b.SetPosition(-5); }, {0, 100, 0}},
        {"max lowered under position",
         [](TProgressBar& b) {
             b.SetPosition(80);
             b.SetMax(40);
         },
         {0, 40, 40}},
        {"min raised over position",
         [](TProgressBar& b) {
             b.SetPosition(10);
             b.SetMin(20);
         },
         {20, 100, 20}},
        {"range set after position",
         [](TProgressBar& b) {
             b.SetPosition(90);
             b.SetRange(1, 50);
         },
         {1, 50, 50}},
        {"max below min pins to min",
         [](TProgressBar& b) {
             b.SetMin(10);
             b.SetMax(5);
             b.SetPosition(7);
         },
         {10, 5, 10}},
        {"step by clamps",
         [](TProgressBar& b) {
             b.SetPosition(95);
             b.StepBy(20);
         },
         {0, 100, 100}},
        {"step by negative clamps",
         [](TProgressBar& b) {
             b.SetPosition(5);
             b.StepBy(-20);
         },
         {0, 100, 0}},
        {"step by cannot overflow",
         [](TProgressBar& b) {
             b.SetMax(INT_MAX);
             b.SetPosition(INT_MAX - 1);
             b.StepBy(INT_MAX);
         },
         {0, INT_MAX, INT_MAX}},
        {"step it wraps to min past max",
         [](TProgressBar& b) {
             b.SetRange(2, 10);
             b.SetStep(3);
             b.SetPosition(9);
             b.StepIt();
         },
         {2, 10, 2}},
        {"step it reaching max exactly",
         [](TProgressBar& b) {
             b.SetMax(9);
             b.SetStep(3);
             b.SetPosition(6);
             b.StepIt();
         },
         {0, 9, 9}},
        {"negative step wraps to max",
         [](TProgressBar& b) {
             b.SetStep(-30);
             b.SetPosition(20);
             b.StepIt();
         },
         {0, 100, 100}},
    };
    for (const Case& c : cases) {
        TProgressBar bar;
        c.Act(bar);
        EXPECT_EQ(StateOf(bar), c.Expected) << c.Name;
    }
}

// The overall bar of the progress window: maximum = number of archives, one step
// each; after the last archive it must be full, not wrapped.
TEST(TProgressBar, OneStepPerItemEndsFull) {
    TProgressBar bar;
    bar.SetMax(40);
    bar.SetStep(1);
    bar.SetPosition(0);
    bar.SetMax(3);
    for (int i = 0; i < 3; ++i) bar.StepIt();
    EXPECT_EQ(bar.Position(), 3);
    bar.StepIt();
    EXPECT_EQ(bar.Position(), 0);
}

TEST(TProgressBar, ViewHearsEachRealChangeOnce) {
    TProgressBar bar;
    std::vector<BarState> seen;
    bar.OnChange = [&](TProgressBar& sender) { seen.push_back(StateOf(sender)); };
    bar.SetMax(100);  // unchanged
    bar.SetPosition(50);
    bar.SetPosition(50);   // unchanged
    bar.SetPosition(120);  // clamps to 100
    bar.SetPosition(130);  // clamps to 100 again: no change
    bar.SetMax(60);        // drags the position along in one notification
    bar.SetStep(1);
    EXPECT_EQ(seen, (std::vector<BarState>{{0, 100, 50}, {0, 100, 100}, {0, 60, 60}, {0, 60, 60}}));
}

TEST(TLabel, NotifiesOnCaptionChange) {
    TLabel label;
    std::vector<std::string> seen;
    label.OnChange = [&](TLabel& sender) { seen.push_back(sender.Caption()); };
    label.SetCaption("a.zip");
    label.SetCaption("a.zip");
    label.SetCaption("");
    EXPECT_EQ(seen, (std::vector<std::string>{"a.zip", ""}));
}

TEST(TStatusBar, SimpleTextAndPanelsNotifyTheBar) {
    TStatusBar bar;
    int changes = 0;
    bar.OnChange = [&](TStatusBar&) { ++changes; };
    EXPECT_THROW(bar.Panel(0), EControlError);

    bar.SetSimplePanel(true);
    bar.SetSimpleText("Connexion à ftp.example en cours...");
    bar.SetSimpleText("Connexion à ftp.example en cours...");
    EXPECT_EQ(changes, 2);

    TStatusPanel& first = bar.AddPanel();
    bar.AddPanel();
    first.SetText("Connected");
    bar.Panel(1).SetText("x");
    bar.Panel(1).SetText("x");
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(bar.PanelCount(), 2);
    EXPECT_EQ(bar.Panel(0).Text(), "Connected");
    EXPECT_THROW(bar.Panel(2), EControlError);
    EXPECT_THROW(bar.Panel(-1), EControlError);

    bar.ClearPanels();
    EXPECT_EQ(bar.PanelCount(), 0);
    EXPECT_EQ(changes, 7);
}

TEST(DebugOutput, DiscardedUntilASinkListens) {
    OutputDebugString("nobody hears this");
    std::vector<std::string> lines;
    TDebugSink previous = SetDebugSink([&](const std::string& text) { lines.push_back(text); });
    EXPECT_FALSE(previous);
    OutputDebugString("first");
    OutputDebugString("second");
    TDebugSink mine = SetDebugSink(previous);
    OutputDebugString("after");
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(mine);
}

}  // namespace
