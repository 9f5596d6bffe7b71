// What the reflection tests share: a fixture that binds the recording display server for every
// test, and readers of label images and of the record tables (one column per record, 21 rows).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"

namespace reflections_test {

class BoundServer : public ::testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    std::vector<std::string> Titles() const { return server.Titles(); }
    qel_test::RecordingServer server;
};

// The label image's region, in sweep order.
inline std::vector<int> Ints(const QelImage<QelLong>& lab) {
    const auto p = qel_test::Read(lab);
    return std::vector<int>(p.begin(), p.end());
}

// Column x of a record table: the record's 21 fields.
inline std::vector<double> Column(const QelImage<QelReal>& t, int x) {
    std::vector<double> v;
    for (int y = 0; y < 21; ++y) v.push_back(t(x, y, 0, 0, 0));
    return v;
}

}  // namespace reflections_test
