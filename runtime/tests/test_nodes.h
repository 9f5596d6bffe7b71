// Nodes made by hand for the machine's tests.
#pragma once

#include "runtime/heap.h"

// A code-bearing node (three words) on a code block's entry.
inline FNDCell TestCodeNode(FNDCell tag, FNDCell info, std::uint32_t entry) {
    FNDCell node;
    FNDAlloc(&node, 3);
    FNDWord(node)[0] = tag;
    FNDWord(node)[1] = info;
    FNDWord(node)[2] = entry;
    return node;
}
