#pragma once
// The groups of benchmarks, one per sub-command of at28bench. Each starts its
// own simulated board, runs `runs` measured rounds after one warm-up round
// that is not counted, and prints its figures.

#include <QSize>

namespace at28bench {

// The program's window as it opens: its client area (9045 x 6225 twips) and
// a menu bar. The empty window of the start-up baseline takes the same size.
inline const QSize kWindowSize(603, 437);

void startup(int runs);
void editor(int runs);
void chip(int runs);
void mismatch(int runs);
void read9600(int runs);
void erase(int runs);
void boards9600(int runs);

}  // namespace at28bench
