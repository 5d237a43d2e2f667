// Precompiled for every test program (cmake/PallexTesting.cmake): GoogleTest and the standard
// headers that most test files include. Only system headers: a test file still includes what it
// uses, and builds the same without this header.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
