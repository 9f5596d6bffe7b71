// What a test's code prints on standard output, for comparing console messages verbatim.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kvtest {

// Captures the standard output from construction until Take, or until the end of the scope when
// a failed assertion leaves early (so that the next capture can start).
class CapturedStdout {
public:
    CapturedStdout() { testing::internal::CaptureStdout(); }
    ~CapturedStdout() {
        if (!m_Taken) testing::internal::GetCapturedStdout();
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    std::string Take() {
        m_Taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool m_Taken = false;
};

// What f prints on standard output; an exception from f goes on after the capture ended.
inline std::string StdoutOf(const std::function<void()>& f) {
    CapturedStdout output;
    f();
    return output.Take();
}

}  // namespace kvtest
