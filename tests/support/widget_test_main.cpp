// The main of the tests that need widgets: one application object for all of a program's tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Every program keeps the screens' settings file of its own, so no run starts from another's
  // window sizes.
  QTemporaryDir settings;
  if (qEnvironmentVariableIsEmpty("QZ_SETTINGS_DIR")) qputenv("QZ_SETTINGS_DIR", settings.path().toUtf8());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
