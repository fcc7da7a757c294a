// SHA-256 of what a descriptor reads, and its hex form.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

using Sha256 = std::array<unsigned char, 32>;

// Reads fd to its end and hashes every byte. buffer is reused between calls
// (it is grown to a working size). Returns 0, or the errno of a failed read.
int sha256_of_fd(int fd, Sha256& digest, std::vector<unsigned char>& buffer);

// The digest in lower-case hex, as sha256sum prints it.
std::string sha256_hex(const Sha256& digest);
