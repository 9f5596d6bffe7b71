// Standard output muted while an object lives: for operations that print as they work
// (progress, capacities), so that the printing neither floods the report nor costs a terminal.
#pragma once

#include <iostream>
#include <streambuf>

namespace kvbench {

class Silence {
public:
    Silence() : m_Saved(std::cout.rdbuf(&m_Null)) {}
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;
    ~Silence() { std::cout.rdbuf(m_Saved); }

private:
    struct Null : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } m_Null;
    std::streambuf* m_Saved;
};

}  // namespace kvbench
