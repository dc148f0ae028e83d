// The one QApplication of the widget tests, created on first use (the offscreen platform comes
// from the test environment).
#pragma once

class QApplication;

namespace tavrin::testing {

QApplication& qt_app();

}  // namespace tavrin::testing
