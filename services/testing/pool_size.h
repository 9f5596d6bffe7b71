// Test support shared by every test program: a pool size for the length of a test.
#pragma once

#include "services/kernel/task.h"

// Runs the test body with a pool of n threads, and puts the automatic size back after.
class PoolSize {
public:
    explicit PoolSize(int n) { KvTask::SetNThreads(n); }
    ~PoolSize() { KvTask::SetNThreads(0); }
    PoolSize(const PoolSize&) = delete;
    PoolSize& operator=(const PoolSize&) = delete;
};
