// Signature files checked against minisign itself: every variant of a real
// signature is accepted exactly when minisign -V accepts it, and the verdict
// says why it is not.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exec/signature.h"
#include "key_pair.h"

namespace {

// Encodes bytes in base64's original alphabet, with '=' padding and no line breaks.
std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // its terminating NUL
    return out;
}

// The text's length bounds the decoded size, so the string is cut to the bytes written afterwards;
// a decoding failure fails the test.
std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(), text.size(),
                                nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(len);
    return out;
}

// std::getline drops each '\n' but keeps a '\r', and it still returns a last line that has no line
// break.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Every line gets the line ending, the last one too, so joined(lines(s)) gives back s whenever s
// ends in a newline.
std::string joined(const std::vector<std::string>& l, const std::string& eol = "\n") {
    std::string out;
    for (const auto& s : l)
        out += s + eol;
    return out;
}

// The signature line decoded, changed by edit, and encoded again.
std::string edit_signature(const std::string& sig, const std::function<void(std::string&)>& edit) {
    auto l = lines(sig);
    std::string bytes = unbase64(l[1]);
    edit(bytes);
    l[1] = base64(bytes);
    return joined(l);
}

// make builds a signature file from three inputs: minisign's own signature of the list, its legacy
// signature, and one made by the other key. check is the verdict verify_signature must give.
struct Variant {
    const char* name;
    std::function<std::string(const std::string& sig, const std::string& legacy, const std::string& other)> make;
    SignatureCheck check;
};

std::string with_line(const std::string& sig, std::size_t index, const std::string& line) {
    auto l = lines(sig);
    l[index] = line;
    return joined(l);
}

// The variants change each of the four lines: the untrusted comment (0), the signature (1), the
// trusted comment (2) and the global signature (3). With the 19-byte prefix, 1003 'u's make a
// 1022-byte line that is accepted, and one byte more is refused. Changing a signed byte gives
// Invalid, and changing the key id gives OtherKey.
const std::vector<Variant> kVariants = {
    {"as minisign writes it", [](auto& s, auto&, auto&) { return s; }, SignatureCheck::Verified},
    {"the legacy signature of the file itself", [](auto&, auto& legacy, auto&) { return legacy; },
     SignatureCheck::Verified},
    {"without its last line break", [](auto& s, auto&, auto&) { return s.substr(0, s.size() - 1); },
     SignatureCheck::Verified},
    {"with CR LF line breaks", [](auto& s, auto&, auto&) { return joined(lines(s), "\r\n"); },
     SignatureCheck::Verified},
    {"with lines after the global signature", [](auto& s, auto&, auto&) { return s + "more\n\nlines\n"; },
     SignatureCheck::Verified},
    {"with a NUL after the global signature",
     [](auto& s, auto&, auto&) { return s.substr(0, s.size() - 1) + std::string("\0junk\n", 6); },
     SignatureCheck::Verified},
    {"the untrusted comment changed",
     [](auto& s, auto&, auto&) { return with_line(s, 0, "untrusted comment: anything at all"); },
     SignatureCheck::Verified},
    {"the longest untrusted comment",
     [](auto& s, auto&, auto&) { return with_line(s, 0, "untrusted comment: " + std::string(1003, 'u')); },
     SignatureCheck::Verified},
    {"an untrusted comment one byte too long",
     [](auto& s, auto&, auto&) { return with_line(s, 0, "untrusted comment: " + std::string(1004, 'u')); },
     SignatureCheck::Malformed},
    {"an untrusted comment without its prefix",
     [](auto& s, auto&, auto&) { return with_line(s, 0, "untrusted comment:"); }, SignatureCheck::Malformed},
    {"a NUL in the untrusted comment",
     [](auto& s, auto&, auto&) { return with_line(s, 0, std::string("untrusted comment: a\0b", 22)); },
     SignatureCheck::Malformed},
    {"the trusted comment changed",
     [](auto& s, auto&, auto&) { return with_line(s, 2, lines(s)[2] + " release"); }, SignatureCheck::Invalid},
    {"text after a CR in the trusted comment",
     [](auto& s, auto&, auto&) { return with_line(s, 2, lines(s)[2] + "\rrelease"); }, SignatureCheck::Verified},
    {"a trusted comment without its prefix",
     [](auto& s, auto&, auto&) { return with_line(s, 2, lines(s)[2].substr(1)); }, SignatureCheck::Malformed},
    {"the trusted comment line missing",
     [](auto& s, auto&, auto&) {
         auto l = lines(s);
         return joined({l[0], l[1], l[3]});
     },
     SignatureCheck::Malformed},
    {"a blank after the signature", [](auto& s, auto&, auto&) { return with_line(s, 1, lines(s)[1] + " "); },
     SignatureCheck::Malformed},
    {"two CRs after the signature", [](auto& s, auto&, auto&) { return with_line(s, 1, lines(s)[1] + "\r\r"); },
     SignatureCheck::Malformed},
    {"the signature without its padding",
     [](auto& s, auto&, auto&) { return with_line(s, 1, lines(s)[1].substr(0, lines(s)[1].size() - 1)); },
     SignatureCheck::Malformed},
    {"bits set below the signature's last byte",
     [](auto& s, auto&, auto&) {
         std::string l = lines(s)[1];
         // The character before "=" carries 2 unused bits.
         const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
         // The character's alphabet index gets its two low bits set, so 'A' (index 0) becomes 'D'
         // (index 3). The decoded bytes stay the same, so the file still verifies.
         char& c = l[l.size() - 2];
         c = alphabet[alphabet.find(c) | 3];
         return with_line(s, 1, l);
     },
     SignatureCheck::Verified},
    {"a byte of the signature changed",
     [](auto& s, auto&, auto&) { return edit_signature(s, [](std::string& b) { b[40] ^= 1; }); },
     SignatureCheck::Invalid},
    {"the prehashed mark changed to the legacy one",
     [](auto& s, auto&, auto&) { return edit_signature(s, [](std::string& b) { b[1] = 'd'; }); },
     SignatureCheck::Invalid},
    {"an unknown algorithm", [](auto& s, auto&, auto&) { return edit_signature(s, [](std::string& b) { b[1] = 'E'; }); },
     SignatureCheck::Malformed},
    {"the key id changed",
     [](auto& s, auto&, auto&) { return edit_signature(s, [](std::string& b) { b[2] ^= 1; }); },
     SignatureCheck::OtherKey},
    {"signed with another key", [](auto&, auto&, auto& other) { return other; }, SignatureCheck::OtherKey},
    {"a byte of the global signature changed",
     [](auto& s, auto&, auto&) {
         // The global signature is edited as decoded bytes, like the signature line, so only its
         // content is wrong.
         auto l = lines(s);
         std::string bytes = unbase64(l[3]);
         bytes[10] ^= 1;
         return with_line(s, 3, base64(bytes));
     },
     SignatureCheck::Invalid},
    {"the global signature cut", [](auto& s, auto&, auto&) { return with_line(s, 3, lines(s)[3].substr(0, 80)); },
     SignatureCheck::Malformed},
    {"the global signature missing",
     [](auto& s, auto&, auto&) {
         auto l = lines(s);
         return joined({l[0], l[1], l[2]});
     },
     SignatureCheck::Malformed},
    {"cut after its first line", [](auto& s, auto&, auto&) { return lines(s)[0] + "\n"; }, SignatureCheck::Malformed},
    {"empty", [](auto&, auto&, auto&) { return std::string(); }, SignatureCheck::Malformed},
};

// Every variant must get its expected verdict and must also agree with minisign: verified exactly
// when minisign -V accepts the same file.
TEST(Signature, AcceptsExactlyWhatMinisignAccepts) {
    const KeyPair& key = testKeyPair();
    const KeyPair& other = otherKeyPair();
    TempFolder dir;
    const std::string message = "d5b6e8f0d0b5b3c3a1  installer/install\nsome more\n";
    writeText(dir.path + "/list", message);
    const std::string sig = key.sign(dir.path + "/list");
    // With -l, minisign writes a legacy signature of the file itself rather than of its hash.
    const std::string legacy = key.sign(dir.path + "/list", {"-l"});
    const std::string byOther = other.sign(dir.path + "/list");
    const std::optional<SigningKey> signingKey = parse_signing_key(key.publicLine());
    ASSERT_TRUE(signingKey);

    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::string text = v.make(sig, legacy, byOther);
        // The variant goes to disk for minisign, while verify_signature gets the same text from
        // memory.
        writeText(dir.path + "/list.minisig", text);
        const bool minisignAccepts = key.verifies(dir.path + "/list", dir.path + "/list.minisig");
        const SignatureVerdict verdict = verify_signature(text, message, *signingKey);
        EXPECT_EQ(verdict.check, v.check);
        EXPECT_EQ(verdict.check == SignatureCheck::Verified, minisignAccepts);
    }
}

TEST(Signature, VerdictNamesTheKeyAndTheTrustedComment) {
    const KeyPair& key = testKeyPair();
    const KeyPair& other = otherKeyPair();
    TempFolder dir;
    writeText(dir.path + "/list", "listed\n");
    const SigningKey signingKey = *parse_signing_key(key.publicLine());

    // The -t option sets the trusted comment. The verdict must return it without its prefix and
    // must name the key that signed.
    const SignatureVerdict good =
        verify_signature(key.sign(dir.path + "/list", {"-t", "release 7"}), "listed\n", signingKey);
    EXPECT_EQ(good.check, SignatureCheck::Verified);
    EXPECT_EQ(good.trusted_comment, "release 7");
    EXPECT_EQ(key_id_text(good.key_id), key.id());

    // A signature by another key gives OtherKey, with that key's id read from the signature.
    const SignatureVerdict foreign = verify_signature(other.sign(dir.path + "/list"), "listed\n", signingKey);
    EXPECT_EQ(foreign.check, SignatureCheck::OtherKey);
    EXPECT_EQ(key_id_text(foreign.key_id), other.id());

    // The right signature of another message.
    EXPECT_EQ(verify_signature(key.sign(dir.path + "/list"), "listed!\n", signingKey).check, SignatureCheck::Invalid);
}

TEST(Signature, PublicKeyLines) {
    const KeyPair& key = testKeyPair();
    const std::optional<SigningKey> parsed = parse_signing_key(key.publicLine());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(key_id_text(parsed->id), key.id());
    // As minisign prints them: a little-endian number without leading zeros.
    EXPECT_EQ(key_id_text({0x0b, 0x94, 0x1d, 0x4c, 0x20, 0xf3, 0x8c, 0x05}), "58CF3204C1D940B");
    EXPECT_EQ(key_id_text({}), "0");
    const std::string line = key.publicLine();
    // Each bad line differs from a valid one in a single way: it is empty, drops the first
    // character, adds an '=', replaces the first two characters, or adds a trailing blank.
    for (const std::string& bad : {std::string(), line.substr(1), line + "=", "RU" + line.substr(2), line + " "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_signing_key(bad));
    }
}

}  // namespace
