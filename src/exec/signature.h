// minisign public keys and signatures, checked with Ed25519: what the
// minisign tool writes and what its -V accepts, nothing else.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

using KeyId = std::array<unsigned char, 8>;

struct SigningKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

// The key of a public key file's second line: base64 of "Ed", the key id and
// the Ed25519 key. Nothing when the line is not such a key.
std::optional<SigningKey> parse_signing_key(std::string_view base64);

// The key id as minisign prints it (upper-case hex, no leading zeros).
std::string key_id_text(const KeyId& id);

enum class SignatureCheck {
    Verified,   // made with the key, over the message and the trusted comment
    Malformed,  // not a minisign signature file (cut short, damaged)
    OtherKey,   // a well-formed signature by another key (key_id says which)
    Invalid,    // by the key's id, but the message or the trusted comment differ
};

struct SignatureVerdict {
    SignatureCheck check = SignatureCheck::Malformed;
    KeyId key_id{};               // of the signature (Verified, OtherKey, Invalid)
    std::string trusted_comment;  // Verified
};

// Checks the text of a signature file (as minisign -S writes it: untrusted
// comment, signature, trusted comment, global signature) against message.
// Both the legacy signature of the message itself and the prehashed one (of
// its BLAKE2b-512 hash) are accepted, as minisign -V does.
SignatureVerdict verify_signature(std::string_view signature_file, std::string_view message, const SigningKey& key);
