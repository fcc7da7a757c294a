/*
 * Hashes everything a descriptor yields with libsodium's incremental SHA-256 and formats digests
 * as lower-case hex. sha256_of_fd grows the caller's reusable buffer to one mebibyte, then reads
 * until end of file.
 */
#include "exec/hashing.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Large enough that the hash, not the system calls, sets the pace.
constexpr std::size_t kReadSize = 1 << 20;

}  // namespace

int sha256_of_fd(int fd, Sha256& digest, std::vector<unsigned char>& buffer) {
    // A buffer already larger is kept and filled whole by each read.
    if (buffer.size() < kReadSize)
        buffer.resize(kReadSize);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A failed read returns its errno and leaves digest unwritten.
            return errno;
        }
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    crypto_hash_sha256_final(&state, digest.data());
    return 0;
}

std::string sha256_hex(const Sha256& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}
