// Counted allocations that fail on request: the collector is installed with the limit at 0, so
// the counted allocator calls it before every allocation; it throws at the n-th call (0: never)
// and counts the calls. Limits and collector are put back at the end of the scope.
#pragma once

#include <cstddef>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

class FailingCollector {
public:
    explicit FailingCollector(int failAt) {
        s_FailAt = failAt;
        s_Calls = 0;
        KvSetGCFunction(&Collect);
        KvMemLim = 0;
        KvMemMin = 0;
        KvMemOver = 0;
    }
    ~FailingCollector() {
        KvSetGCFunction(m_GC);
        KvMemLim = m_Lim;
        KvMemMin = m_Min;
        KvMemOver = m_Over;
    }
    FailingCollector(const FailingCollector&) = delete;
    FailingCollector& operator=(const FailingCollector&) = delete;

    // Counted allocations asked for since the start of the scope.
    static int Calls() { return s_Calls; }

private:
    // Reports no success, so the limit stays at 0 and the next allocation calls again.
    static int Collect() {
        if (++s_Calls == s_FailAt) throw KvException("allocation %d refused", s_Calls);
        return 0;
    }

    static inline int s_FailAt = 0;
    static inline int s_Calls = 0;
    KvGCFunction m_GC = KvGetGCFunction();
    std::size_t m_Lim = KvMemLim, m_Min = KvMemMin, m_Over = KvMemOver;
};
