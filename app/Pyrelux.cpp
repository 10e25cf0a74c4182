#include "Application.h"
#include "uMain.h"

// The program's entry: the application object is prepared, the main form created, and the event
// loop run until the main form is closed.

int main(int argc, char* argv[]) {
    pyrelux::Application Application(argc, argv);
    Application.Initialize();
    Application.CreateForm(pyrelux::frmMain);
    return Application.Run();
}
