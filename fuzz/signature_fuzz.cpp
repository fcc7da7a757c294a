// Signature files as the installer reads them, against a fixed key and
// message: whatever the bytes, the check ends, and only signatures made with
// the key over the message and its trusted comment verify. The seeds are
// real ones, made by minisign with that key.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "exec/signature.h"

namespace {

// minisign -G; the secret half is not kept.
constexpr const char* kPublicKey = "RWSD4VtrFTSFQW+WFcQls68DQQ9ZBQYBOmLM3u2Jb+bHL+bf3yMtDUeL";
constexpr std::string_view kMessage = "a3b1  installer/install\n";
// The only trusted comment signed with the key.
constexpr std::string_view kTrustedComment = "fuzz seed";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SigningKey key = *parse_signing_key(kPublicKey);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SignatureVerdict verdict = verify_signature(text, kMessage, key);
    if (verdict.check == SignatureCheck::Verified) {
        FUZZ_CHECK(verdict.trusted_comment == kTrustedComment);
        FUZZ_CHECK(verdict.key_id == key.id);
    }
    if (verdict.check == SignatureCheck::OtherKey)
        FUZZ_CHECK(verdict.key_id != key.id);
    // Another message never verifies with the same signature.
    FUZZ_CHECK(verify_signature(text, "a3b1  installer/instal1\n", key).check != SignatureCheck::Verified);
    return 0;
}
