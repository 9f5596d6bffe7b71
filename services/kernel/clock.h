// A clock in seconds and the process's shared pseudo-random generator (0 to 32767).
#pragma once

// Seconds from a steady clock; only differences mean anything.
double KvClock();

// Seeds with seed * 32767, truncated to an integer.
void KvSRand(double seed);
// The next value divided by 32767: from 0 to 1.
double KvRand();
void KvSRandInt(int seed);
// The next value modulo n + 1: from 0 to n. A negative n is a programming error (verification
// box) and gives 0.
int KvRandInt(int n);
