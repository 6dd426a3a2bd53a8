// The main window over two fixture ports, kept up for a test in another
// process that reads it as a screen reader does: it lists and opens none of
// the machine's own ports. COM3 answers "in used", COM1 "is free".
#include <cstdlib>

#include "fixture_form.h"
#include "vcl/forms.h"
#include "vcl/widget_set.h"

int main() {
  ::setenv("QT_QPA_PLATFORM", "xcb", /*overwrite=*/0);
  Application->Initialize();
  {
    gui_testing::FixtureWindow window(gui_testing::kTwoPorts);
    window.probe->busy = {"COM3"};
    vcl::TheWidgetSet().RunMessageLoop(window.form->Window());
  }
  Application->Shutdown();
  return 0;
}
