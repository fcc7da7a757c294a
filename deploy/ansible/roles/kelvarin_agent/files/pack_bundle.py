#!/usr/bin/python3
"""Controller side of the kelvarin_agent role: the bundle, ready to send.

Reads a bundle (a folder holding installer/install; a .tar.gz of such a
folder, at its top or inside one folder; or a self-extracting .run made with
makeself) and writes it into a fresh temporary folder as bundle.tar.gz:
owned by root, folders 0755, files 0755 or 0644, so that on the host no one
but root can change what root will run, whatever the modes and owners were
here. The bundle goes into the tarball's folder "bundle", beside a marker
file that tells the role later that a folder holding it was unpacked by the
role: a bundle with a signed file list may hold no file the list does not
name.

A .run is never run: its payload is found through the values its header
assigns (skip, filesizes, SHA), checked against its SHA-256 and read as a
tar archive.

With a public key (minisign), the bundle must carry a signed file list:
SHA256SUMS.minisig must verify with that key (minisign -V), and the bundle
must hold exactly the regular files SHA256SUMS lists, with those digests.
A .run with a .run.minisig beside it is verified with the key first.

As a program: pack_bundle.py [--pubkey KEY] BUNDLE prints one JSON object:
tmp (the temporary folder, the caller removes it), tarball, manifest_sha1
(SHA-1 of the bundle's Manifest), signed (the trusted comment of the
verified signature, or null). Exit status 1 with a message on standard error
when the bundle is unusable.
"""

import argparse
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

MARKER = ".kelvarin-agent-role"
TOP = "bundle"
NEEDED = ("installer/install", "Manifest")
SUMS = "SHA256SUMS"
SIG = "SHA256SUMS.minisig"


class BundleError(Exception):
    pass


def normalized(info):
    """The member as the host gets it: root's, and writable by root alone."""
    info.uid = info.gid = 0
    info.uname = info.gname = "root"
    if info.isdir():
        info.mode = 0o755
    elif info.isreg():
        info.mode = 0o755 if info.mode & 0o111 else 0o644
    elif not (info.issym() or info.islnk()):
        raise BundleError(f"{info.name}: not a file, folder or link")
    return info


def safe_name(name):
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if name.startswith("/") or ".." in parts:
        raise BundleError(f"unsafe member name {name!r}")
    return "/".join(parts)


class Hashing:
    """A file that hashes what tarfile reads from it."""

    def __init__(self, f):
        self.f = f
        self.sha256 = hashlib.sha256()
        self.sha1 = hashlib.sha1()

    def read(self, n=-1):
        data = self.f.read(n)
        self.sha256.update(data)
        self.sha1.update(data)
        return data


class Contents:
    """What went into the tarball: each regular file's SHA-256, and the
    paths that are not regular files, for the signed list's check."""

    def __init__(self):
        self.digests = {}
        self.links = {}
        self.manifest_sha1 = None

    def add(self, out, info, f=None):
        """Adds the member (named as in the bundle) under TOP."""
        rel = info.name
        info = normalized(info)
        info.name = TOP + "/" + rel
        if info.islnk():
            # Another name of a file already added: the same file on the host.
            target = safe_name(info.linkname)
            info.linkname = TOP + "/" + target
            if target in self.digests:
                self.digests[rel] = self.digests[target]
        elif info.issym():
            self.links[rel] = "a symbolic link"
        if info.isreg():
            h = Hashing(f)
            out.addfile(info, h)
            self.digests[rel] = h.sha256.hexdigest()
            if rel == "Manifest":
                self.manifest_sha1 = h.sha1.hexdigest()
        else:
            out.addfile(info)


def pack_folder(root, out, contents):
    for need in NEEDED:
        if not os.path.isfile(os.path.join(root, need)):
            raise BundleError(f"{root} is not an installer bundle: it has no {need}")
    for top, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(top, name)
            info = out.gettarinfo(path, os.path.relpath(path, root))
            if info.isreg():
                with open(path, "rb") as f:
                    contents.add(out, info, f)
            else:
                contents.add(out, info)


def pack_archive(archive, out, contents, what=None):
    what = what or archive
    with tarfile.open(archive, "r:*") as src:
        members = src.getmembers()
        names = {safe_name(m.name): m for m in members}
        # The bundle root: the archive's top, or its one folder.
        prefixes = sorted(n[: -len("installer/install")] for n in names
                          if n == "installer/install" or (n.endswith("/installer/install") and n.count("/") == 2))
        if not prefixes:
            raise BundleError(f"{what} holds no installer bundle: there is no installer/install")
        prefix = prefixes[0]
        manifest = names.get(prefix + "Manifest")
        if manifest is None or not manifest.isreg():
            raise BundleError(f"{what} holds no installer bundle: there is no {prefix}Manifest")
        # Folders the archive leaves implied (makeself's do) get an entry of
        # their own, root's like the rest.
        for name in list(names):
            parts = name.split("/")
            for depth in range(1, len(parts)):
                folder = "/".join(parts[:depth])
                if folder not in names:
                    names[folder] = tarfile.TarInfo(folder)
                    names[folder].type = tarfile.DIRTYPE
                    names[folder].mtime = manifest.mtime
        for name, member in sorted(names.items()):
            if not name.startswith(prefix) or len(name) <= len(prefix):
                continue
            f = src.extractfile(member) if member.isreg() else None
            member.name = name[len(prefix):]
            if member.islnk():
                member.linkname = safe_name(member.linkname)[len(prefix):]
            contents.add(out, member, f)


# makeself's header assigns these on lines of their own, as NAME="VALUE".
RUN_VALUE = re.compile(rb'^(skip|filesizes|SHA|decrypt_cmd)="([^"]*)"$')
RUN_COMPRESS = re.compile(rb"^\s*echo COMPRESS=(\w+)$")


def run_payload(run, dest):
    """Copies the archive out of a makeself .run into dest, checking its
    SHA-256 on the way. Nothing of the .run is executed."""
    values, compress = {}, None
    with open(run, "rb") as f:
        head = f.read(2)
        if head != b"#!":
            raise BundleError(f"{run} is not a self-extracting .run: it is no script")
        f.seek(0)
        lines = []
        while True:
            line = f.readline()
            if not line:
                break
            lines.append(line)
            m = RUN_VALUE.match(line.rstrip(b"\n"))
            if m and m.group(1).decode() not in values:
                values[m.group(1).decode()] = m.group(2).decode()
            c = RUN_COMPRESS.match(line.rstrip(b"\n"))
            if c:
                compress = c.group(1).decode()
            if "skip" in values and len(lines) >= int(values["skip"] or 0):
                break
        skip = values.get("skip", "")
        if not skip.isdigit() or not values.get("filesizes"):
            raise BundleError(f"{run} is not a makeself .run: its header has no skip and filesizes values")
        if len(lines) != int(skip):
            raise BundleError(f"{run} is cut short: it ends inside its header")
        if values.get("decrypt_cmd"):
            raise BundleError(f"{run} is encrypted; give the role the unpacked bundle")
        if compress not in (None, "gzip", "bzip2", "xz", "none"):
            raise BundleError(f"{run} is compressed with {compress}; the role reads gzip, bzip2 and xz")
        sizes = values["filesizes"].split()
        if len(sizes) != 1 or not sizes[0].isdigit():
            raise BundleError(f"{run} holds {len(sizes)} archives; the role reads a .run with one")
        expected = values.get("SHA", "").split()
        if len(expected) != 1 or not re.fullmatch(r"[0-9a-f]{64}", expected[0]):
            raise BundleError(f"{run} carries no SHA-256 of its archive (make it with makeself --sha256)")
        size = int(sizes[0])
        digest = hashlib.sha256()
        with open(dest, "wb") as out:
            left = size
            while left:
                chunk = f.read(min(left, 1 << 20))
                if not chunk:
                    raise BundleError(f"{run} is cut short: its archive has {size - left} of {size} bytes")
                digest.update(chunk)
                out.write(chunk)
                left -= len(chunk)
    if digest.hexdigest() != expected[0]:
        raise BundleError(f"{run} is damaged: its archive's SHA-256 differs from the one in its header")


def minisign_verify(path, sig, pubkey, shown):
    """minisign -V of path against sig; returns the trusted comment."""
    try:
        p = subprocess.run(["minisign", "-V", "-m", path, "-x", sig, "-p", pubkey],
                           capture_output=True, text=True, errors="replace")
    except FileNotFoundError:
        raise BundleError("kelvarin_pubkey is set, but minisign is not installed on the controller"
                          " (Debian: apt-get install minisign)")
    if p.returncode != 0:
        why = " ".join((p.stderr.strip() or p.stdout.strip() or f"exit {p.returncode}").split())
        raise BundleError(f"{shown} does not verify with {pubkey}: {why}")
    comment = [line.split(":", 1)[1].strip() for line in p.stdout.splitlines()
               if line.startswith("Trusted comment:")]
    return comment[0] if comment else ""


def unescape(name, lineno):
    """A name as sha256sum writes it after a leading backslash."""
    out, i = [], 0
    while i < len(name):
        if name[i] == "\\":
            nxt = name[i + 1:i + 2]
            if nxt not in ("\\", "n", "r"):
                raise BundleError(f"{SUMS} line {lineno}: unknown escape in the file name")
            out.append({"\\": "\\", "n": "\n", "r": "\r"}[nxt])
            i += 2
        else:
            out.append(name[i])
            i += 1
    return "".join(out)


def parse_sums(text):
    listed = {}
    for lineno, line in enumerate(text.split("\n"), 1):
        if line == "" and lineno == len(text.split("\n")):
            continue
        m = re.fullmatch(r"(\\?)([0-9a-fA-F]{64}) [ *](.+)", line)
        if not m:
            raise BundleError(f"{SUMS} line {lineno} is not a sha256sum line")
        name = unescape(m.group(3), lineno) if m.group(1) else m.group(3)
        listed[name] = m.group(2).lower()
    return listed


def check_listed(contents, listed):
    """The bundle holds exactly the listed regular files, with their digests."""
    for name in sorted(set(contents.digests) | set(contents.links) | set(listed)):
        if name in (SUMS, SIG):
            continue
        if name in contents.links:
            raise BundleError(f"{name} is {contents.links[name]}; the signed file list holds regular files only")
        if name not in listed:
            raise BundleError(f"{name} is not in the bundle's signed file list")
        if name not in contents.digests:
            raise BundleError(f"{name} is listed in {SUMS} but missing from the bundle")
        if contents.digests[name] != listed[name]:
            raise BundleError(f"{name} differs from the bundle's signed file list")


def verify_signed_list(root, pubkey, shown):
    """SHA256SUMS and its signature from a folder; returns the list and the trusted comment."""
    sums, sig = os.path.join(root, SUMS), os.path.join(root, SIG)
    if not os.path.isfile(sums):
        raise BundleError(f"{shown} has no signed file list ({SUMS}), and kelvarin_pubkey asks for one")
    if not os.path.isfile(sig):
        raise BundleError(f"{shown} has no signature: {SIG} is missing beside {SUMS}")
    comment = minisign_verify(sums, sig, pubkey, f"{shown}: {SUMS}")
    with open(sums, encoding="utf-8", errors="surrogateescape") as f:
        return parse_sums(f.read()), comment


def archive_list(archive, tmp):
    """SHA256SUMS and its signature out of a tar archive, into tmp/sig."""
    folder = os.path.join(tmp, "sig")
    os.mkdir(folder)
    with tarfile.open(archive, "r:*") as src:
        names = {}
        for m in src.getmembers():
            name = safe_name(m.name)
            if name.endswith("installer/install") and name.count("/") <= 2:
                root = name[: -len("installer/install")]
                names.setdefault("root", root)
            names[name] = m
        root = names.get("root", "")
        for want in (SUMS, SIG):
            member = names.get(root + want)
            if member is not None and member.isreg():
                with open(os.path.join(folder, want), "wb") as f:
                    f.write(src.extractfile(member).read())
    return folder


def pack(bundle, pubkey="", tmpdir=None):
    """Packs the bundle; returns the dict printed by main. The caller removes tmp."""
    if not bundle:
        raise BundleError("kelvarin_bundle is not set: the bundle folder, a .tar.gz of it or its .run, on the controller")
    if pubkey and not os.path.isfile(pubkey):
        raise BundleError(f"kelvarin_pubkey: {pubkey}: no such key file")
    if not os.path.exists(bundle):
        raise BundleError(f"{bundle}: no such bundle")
    tmp = tempfile.mkdtemp(prefix="kelvarin-pack.", dir=tmpdir)
    try:
        return pack_into(bundle, pubkey, tmp)
    except BaseException:
        shutil.rmtree(tmp, ignore_errors=True)
        raise


def pack_into(bundle, pubkey, tmp):
    signed = None
    source = bundle
    if os.path.isfile(bundle) and bundle.endswith(".run"):
        if pubkey and os.path.isfile(bundle + ".minisig"):
            minisign_verify(bundle, bundle + ".minisig", pubkey, bundle)
        source = os.path.join(tmp, "payload")
        run_payload(bundle, source)
    elif os.path.isdir(bundle):
        if pubkey:
            listed, signed = verify_signed_list(bundle, pubkey, bundle)
    elif not (os.path.isfile(bundle) and bundle.endswith((".tar.gz", ".tgz"))):
        raise BundleError(f"{bundle} is neither a bundle folder, nor a .tar.gz of one, nor a .run")
    if pubkey and signed is None:
        try:
            listed, signed = verify_signed_list(archive_list(source, tmp), pubkey, bundle)
        except (tarfile.TarError, EOFError, OSError) as e:
            raise BundleError(f"{bundle}: {e}")

    tarball = os.path.join(tmp, "bundle.tar.gz")
    contents = Contents()
    try:
        # Level 6: most of 9's size at a fraction of its time.
        with tarfile.open(tarball, "w:gz", format=tarfile.GNU_FORMAT, compresslevel=6) as out:
            out.addfile(normalized(out.gettarinfo(tmp, TOP)))
            if os.path.isdir(bundle):
                pack_folder(bundle, out, contents)
            else:
                pack_archive(source, out, contents, bundle)
            marker = normalized(tarfile.TarInfo(MARKER))
            marker.size = 0
            marker.mtime = int(time.time())
            out.addfile(marker, io.BytesIO(b""))
    except (tarfile.TarError, EOFError) as e:
        raise BundleError(f"{bundle}: {e}")
    if pubkey:
        try:
            check_listed(contents, listed)
        except BundleError as e:
            raise BundleError(f"{bundle}: {e}")
    if source != bundle:
        os.unlink(source)
    return {"tmp": tmp, "tarball": tarball, "manifest_sha1": contents.manifest_sha1, "signed": signed}


def main(argv):
    ap = argparse.ArgumentParser(prog="pack_bundle.py")
    ap.add_argument("--pubkey", default="")
    ap.add_argument("bundle")
    args = ap.parse_args(argv[1:])
    try:
        print(json.dumps(pack(args.bundle, args.pubkey)))
    except (BundleError, OSError) as e:
        print(f"kelvarin_bundle: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
