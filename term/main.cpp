// Kvterm: until the interpreter loading arrives, it prints its usage.
#include <cstdio>

int main() {
    std::fputs("Use of Kvterm:\n   Kvterm Interpreter.dll ...\nKvterm project.kdp\n", stdout);
    return 0;
}
