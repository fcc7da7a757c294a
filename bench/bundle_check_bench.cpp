// The cost of checking a signed bundle before the welcome screen, against
// reading its files once (cat) and against sha256sum -c of the same list.
// The bundle is made in a scratch folder: one large payload, some
// middle-sized files and many small ones in folders, signed with a key made
// for the run. Every figure is the best of five runs, taken in turns, with
// the files in the page cache; the CPU time (user and system, the shell and
// its children included) is less moved by other load than the wall time.
//
// kel_bundle_bench [MEGABYTES]   (default 200)
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/bundle_files.h"
#include "measure.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;

void writeBytes(const fs::path& path, long long size, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    for (long long left = size; left > 0; left -= static_cast<long long>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<long long>(left, static_cast<long long>(block.size()))));
}

int shell(const std::string& command) {
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

// The best of a run and an earlier best: the least disturbed by other load.
void keepBest(Run& best, const Run& run) {
    if (best.status == -1 || run.status != 0 || (best.status == 0 && run.seconds < best.seconds))
        best = run;
}

void report(const char* name, const Run& run, const Run& cat, const Run& sums) {
    std::printf("%-26s %6.3f s  x%5.2f of cat  x%5.2f of sha256sum -c  CPU %6.3f s (x%5.2f)  peak RSS %4.1f MB%s\n",
                name, run.seconds, run.seconds / cat.seconds, run.seconds / sums.seconds, run.cpuSeconds,
                run.cpuSeconds / sums.cpuSeconds, static_cast<double>(run.peakKb) / 1024.0,
                run.status == 0 ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    const long long mb = 1024 * 1024;
    char tmpl[] = "/tmp/kel-bundle-bench.XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    const fs::path dir = tmpl;
    const fs::path root = dir / "bundle";
    // 60 % in one payload, 30 % in 30 files, the rest in 300 small ones.
    writeBytes(root / "payload" / "agent.tar", megabytes * mb * 6 / 10, 1);
    for (int i = 0; i < 30; ++i)
        writeBytes(root / "installer" / ("tool" + std::to_string(i)), megabytes * mb * 3 / 10 / 30, 2 + i);
    for (int i = 0; i < 300; ++i)
        writeBytes(root / "resources" / std::to_string(i % 10) / ("file" + std::to_string(i)),
                   megabytes * mb / 10 / 300, 40 + i);
    for (const auto& e : fs::recursive_directory_iterator(root))
        chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    chmod(root.c_str(), 0755);

    const std::string d = dir.string();
    const std::string r = root.string();
    if (shell("minisign -G -W -p " + d + "/key.pub -s " + d + "/key.sec >/dev/null") != 0 ||
        shell("bash " KEL_SOURCE_DIR "/tools/sign-bundle " + d + "/key.sec " + r) != 0) {
        std::fprintf(stderr, "cannot make and sign the bundle (minisign)\n");
        return 2;
    }
    std::ifstream pub(d + "/key.pub");
    std::string line;
    std::getline(pub, line);
    std::getline(pub, line);
    const SigningKey key = *parse_signing_key(line);

    std::printf("bundle: %lld MB in 331 files, signed list, page cache warm\n", megabytes);
    shell("cat $(find " + r + " -type f) > /dev/null");

    // Taken in turns, so that other load on the machine falls on all three.
    Run cat, sums, check;
    for (int round = 0; round < kRounds; ++round) {
        keepBest(cat, measure([&] { return shell("find " + r + " -type f -exec cat {} + > /dev/null"); }));
        keepBest(sums, measure([&] { return shell("cd " + r + " && sha256sum --quiet -c SHA256SUMS"); }));
        keepBest(check, measure([&] {
            const BundleFilesVerdict v = check_bundle_files_at(r, key, 0);
            return v.state == BundleFiles::Verified && v.files == 331 ? 0 : 1;
        }));
    }
    report("cat of every file", cat, cat, sums);
    report("sha256sum -c SHA256SUMS", sums, cat, sums);
    report("the installer's check", check, cat, sums);

    fs::remove_all(dir);
    return cat.status || sums.status || check.status ? 1 : 0;
}
