// Host probes (build tools, kernel sources, 32-bit support, architecture) and
// the small stream utilities beside them: nameless temporary files, trimmed
// lines, descriptor swapping.
#pragma once

#include <cstdio>

// A new temporary file, open for reading and writing, whose name is already
// gone. Never null: a file that cannot be created ends the run (exit code 1).
FILE* openTemp();
char* readTrimmedLines(FILE* file);
void swapfd(int fd1, int fd2);

int check_make();
int check_gcc();
int check_kernel_sources();
int check_ia32_support();
int arch_x86_64();
int check_debian_x64();
