#pragma once
// Every screen of the module fits a 1024×600 screen at 100 % zoom: the least size its layout
// allows and the size it opens with.
#include <gtest/gtest.h>

#include <QLayout>
#include <QWidget>

namespace qztest {

inline constexpr int kSmallScreenWidth = 1024;
inline constexpr int kSmallScreenHeight = 600;

inline void expectFitsSmallScreen(QWidget& screen) {
  QSize least = screen.minimumSize();
  if (QLayout* layout = screen.layout()) {
    layout->activate();
    least = least.expandedTo(layout->totalMinimumSize());
  } else {
    least = least.expandedTo(screen.minimumSizeHint());
  }
  const std::string name = screen.objectName().toStdString();
  EXPECT_LE(least.width(), kSmallScreenWidth) << name << " needs " << least.width() << " wide";
  EXPECT_LE(least.height(), kSmallScreenHeight) << name << " needs " << least.height() << " high";
  EXPECT_LE(screen.width(), kSmallScreenWidth) << name << " opens " << screen.width() << " wide";
  EXPECT_LE(screen.height(), kSmallScreenHeight) << name << " opens " << screen.height() << " high";
}

}  // namespace qztest
