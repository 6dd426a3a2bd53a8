#include <gtest/gtest.h>

#include <cstdlib>

#include "vcl/forms.h"

// Windows are real Qt widgets on the offscreen platform, so the tests need
// no display; the application object is brought up once for all of them.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  ::testing::InitGoogleTest(&argc, argv);
  Application->Initialize();
  const int result = RUN_ALL_TESTS();
  Application->Shutdown();
  return result;
}
