// The headers nearly every test file reads, compiled once per test program
// (CMake's precompiled headers): GoogleTest, nlohmann/json, Qt Core and the
// standard library parts the tests share take the larger part of compiling
// a test file at -O0.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "utils/json.h"
