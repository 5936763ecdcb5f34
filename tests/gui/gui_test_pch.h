// What the GUI tests read besides the headers of every test (test_pch.h):
// Qt's widgets and its test library, compiled once for gui_tests.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "support/test_pch.h"
