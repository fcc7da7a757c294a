// The bundle's signed file list. SHA256SUMS at the bundle root lists every
// regular file of the bundle (itself and its signature aside), and
// SHA256SUMS.minisig is its minisign signature. A bundle that carries them
// runs only if the signature verifies with the key built into the program
// and every file is as listed; one that carries neither is an older bundle.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "exec/signature.h"
#include "installer/check_result.h"

inline constexpr const char* FILE_LIST = "SHA256SUMS";
inline constexpr const char* FILE_LIST_SIGNATURE = "SHA256SUMS.minisig";

enum class BundleFiles {
    Unsigned,  // neither the list nor its signature
    Verified,  // signed with the key, and every file is as listed
    Damaged,   // a file, the list or its signature is not as signed
    Writable,  // someone other than root (or the trusted user) can change an entry
};

struct BundleFilesVerdict {
    BundleFiles state = BundleFiles::Unsigned;
    std::string problem;          // Damaged, Writable: what, naming the file
    std::size_t files = 0;        // Verified: the files hashed
    std::string key_id;           // Verified
    std::string trusted_comment;  // Verified
};

// Checks the bundle folder root: the signature of its list with key, then,
// in one walk through the bundle that hashes every regular file once, that
// each listed file is there, a regular file reached through real folders,
// with the listed digest, and that no other file is there. Every entry must
// be one that only root or `trusted` can change, so that what was hashed is
// what runs.
BundleFilesVerdict check_bundle_files_at(const std::string& root, const SigningKey& key, uid_t trusted);

// The check of the bundle in the current folder with the key built into the
// program (show_status: a status window while the files are hashed). A
// verified bundle is logged and ok; a damaged or writable one is refused; one
// without a list is a warning, or refused when require_signature is set.
CheckResult bundle_files_result(bool require_signature, bool show_status);

// Before the welcome screen, for the bundle in the current folder, with the
// key built into the program: a signed bundle that does not match ends the
// run with Error(EXIT_FATAL). A bundle without a list is warned about (a
// question in full screen, a line on standard error when unattended), or
// refused like a damaged one when require_signature is set.
void check_bundle_files(bool require_signature);
