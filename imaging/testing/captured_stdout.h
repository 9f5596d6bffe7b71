// What a call prints on standard output, for comparing console messages verbatim.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel_test {

// Runs f with standard output captured and returns what it printed. A call that throws ends the
// capture before the exception goes on, so the next capture can start.
inline std::string CapturedStdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace qel_test
