#pragma once

#include <cstdio>

// Whether a stream goes to a terminal: the command-line programs show their
// progress lines only there, never into a file or a pipe.
bool isTerminal(std::FILE *pStream);
