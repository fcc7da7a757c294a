#include "exec/signature.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// minisign reads each line with fgets into a buffer of these sizes; a line
// that does not fit (with its line break) is refused, the last one is cut.
constexpr std::size_t kCommentBuffer = 1024;
constexpr std::size_t kSignatureBuffer = 103;
constexpr std::size_t kTrustedBuffer = 8192;
constexpr std::size_t kGlobalBuffer = 91;

struct RawSignature {
    std::array<unsigned char, 2> algorithm{};
    KeyId key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
};

// Standard base64 with padding, of exactly out.size() bytes. Bits below the
// last byte are not looked at, as minisign does not.
bool decode_base64(std::string_view text, unsigned char* out, std::size_t size) {
    if (text.size() % 4 != 0 || text.size() / 4 * 3 < size || text.size() / 4 * 3 >= size + 3)
        return false;
    const std::size_t padding = text.size() / 4 * 3 - size;
    for (std::size_t i = 0; i < padding; ++i)
        if (text[text.size() - 1 - i] != '=')
            return false;
    unsigned long acc = 0;
    int bits = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            return false;
        acc = (acc << 6 | static_cast<unsigned long>(value)) & 0xffffff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (written < size)
                out[written++] = static_cast<unsigned char>(acc >> bits);
        }
    }
    return written == size;
}

// One line as fgets reads it into a buffer of `buffer` bytes: up to and with
// the line break, at most buffer - 1 bytes; then as a C string, to the first
// NUL. False at the end of the file.
bool next_line(std::string_view& rest, std::size_t buffer, std::string_view& line) {
    if (rest.empty())
        return false;
    std::size_t take = std::min(rest.size(), buffer - 1);
    const std::size_t newline = rest.substr(0, take).find('\n');
    if (newline != std::string_view::npos)
        take = newline + 1;
    line = rest.substr(0, take);
    rest.remove_prefix(take);
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
        line = line.substr(0, nul);
    return true;
}

// minisign's trim: the line ends at its first carriage return or line break;
// false when it had no line break (it did not fit).
bool trim(std::string_view& line) {
    const bool had_newline = line.find('\n') != std::string_view::npos;
    line = line.substr(0, line.find_first_of("\r\n"));
    return had_newline;
}

struct ParsedFile {
    RawSignature raw;
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
};

std::optional<ParsedFile> parse_signature_file(std::string_view text) {
    std::string_view comment, signature, trusted, global;
    if (!next_line(text, kCommentBuffer, comment) || !trim(comment) ||
        comment.substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
        return std::nullopt;
    if (!next_line(text, kSignatureBuffer, signature) || !trim(signature))
        return std::nullopt;
    if (!next_line(text, kTrustedBuffer, trusted) || trusted.substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
        return std::nullopt;
    trusted.remove_prefix(kTrustedPrefix.size());
    if (!trim(trusted))
        return std::nullopt;
    if (!next_line(text, kGlobalBuffer, global))
        return std::nullopt;
    trim(global);

    ParsedFile parsed;
    unsigned char bytes[sizeof(RawSignature)];
    static_assert(sizeof(RawSignature) == 2 + 8 + crypto_sign_BYTES);
    if (!decode_base64(signature, bytes, sizeof bytes) ||
        !decode_base64(global, parsed.global.data(), parsed.global.size()))
        return std::nullopt;
    std::memcpy(&parsed.raw, bytes, sizeof bytes);
    const bool legacy = parsed.raw.algorithm[0] == 'E' && parsed.raw.algorithm[1] == 'd';
    const bool prehashed = parsed.raw.algorithm[0] == 'E' && parsed.raw.algorithm[1] == 'D';
    if (!legacy && !prehashed)
        return std::nullopt;
    parsed.trusted_comment.assign(trusted);
    return parsed;
}

bool ready() {
    // Picks the fastest implementations; safe to call again.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

std::optional<SigningKey> parse_signing_key(std::string_view base64) {
    unsigned char bytes[2 + 8 + 32];
    if (!decode_base64(base64, bytes, sizeof bytes) || bytes[0] != 'E' || bytes[1] != 'd')
        return std::nullopt;
    SigningKey key;
    std::memcpy(key.id.data(), bytes + 2, key.id.size());
    std::memcpy(key.key.data(), bytes + 10, key.key.size());
    return key;
}

std::string key_id_text(const KeyId& id) {
    // minisign prints the id as a little-endian number, without leading zeros.
    unsigned long long value = 0;
    for (auto it = id.rbegin(); it != id.rend(); ++it)
        value = value << 8 | *it;
    char text[17];
    std::snprintf(text, sizeof text, "%llX", value);
    return text;
}

SignatureVerdict verify_signature(std::string_view signature_file, std::string_view message, const SigningKey& key) {
    SignatureVerdict verdict;
    const std::optional<ParsedFile> parsed = parse_signature_file(signature_file);
    if (!parsed || !ready())
        return verdict;
    verdict.key_id = parsed->raw.key_id;
    if (parsed->raw.key_id != key.id) {
        verdict.check = SignatureCheck::OtherKey;
        return verdict;
    }
    verdict.check = SignatureCheck::Invalid;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    int signed_ok;
    if (parsed->raw.algorithm[1] == 'D') {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, data, message.size(), nullptr, 0);
        signed_ok = crypto_sign_verify_detached(parsed->raw.signature.data(), hash, sizeof hash, key.key.data());
    } else {
        signed_ok = crypto_sign_verify_detached(parsed->raw.signature.data(), data, message.size(), key.key.data());
    }
    if (signed_ok != 0)
        return verdict;
    // The global signature binds the trusted comment to this signature.
    std::vector<unsigned char> global(parsed->raw.signature.begin(), parsed->raw.signature.end());
    global.insert(global.end(), parsed->trusted_comment.begin(), parsed->trusted_comment.end());
    if (crypto_sign_verify_detached(parsed->global.data(), global.data(), global.size(), key.key.data()) != 0)
        return verdict;
    verdict.check = SignatureCheck::Verified;
    verdict.trusted_comment = parsed->trusted_comment;
    return verdict;
}
