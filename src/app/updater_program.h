// The program as it starts: the application title, the main window Form1 (whose
// creation fixes the settings and replaces that title), the hidden progress window
// Wait1, and the event loop until the main window is closed.
//
// A QApplication must exist, and main() installs the Qt services (qt_dialogs.h)
// before creating this, so no component ever meets the stand-in dialog service.
#pragma once

#include <memory>

namespace vrln {

class TForm1;
class TWait1;
struct TServerAddress;

class TUpdaterProgram {
public:
    explicit TUpdaterProgram(const TServerAddress& Server);
    ~TUpdaterProgram();
    TUpdaterProgram(const TUpdaterProgram&) = delete;
    TUpdaterProgram& operator=(const TUpdaterProgram&) = delete;

    TForm1& Form1() { return *FForm1; }
    TWait1& Wait1() { return *FWait1; }

    // Shows the main window with the focus on "OK" and runs the event loop until it
    // is closed; returns the loop's exit code.
    int Exec();

private:
    std::unique_ptr<TForm1> FForm1;
    std::unique_ptr<TWait1> FWait1;
};

}  // namespace vrln
