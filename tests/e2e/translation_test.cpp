// The installer in German: the catalogue is found beside the real program
// however it is started, its texts reach the terminal and the dialogs while
// the log stays English, and a bundle whose catalogue is missing or broken
// still speaks English.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "harness.h"
#include "simhost.h"
#include "tmux.h"

namespace {

namespace fs = std::filesystem;

// KEL_VERSION is a compile-time macro, so every expected text below that embeds kVersion follows
// whatever version the build was given.
const std::string kVersion = KEL_VERSION;

// Whatever the calling shell had, only these decide the language.
const std::vector<std::string> kNeutral = {"LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "LANG="};

// The blanked variables always come first and the case's own settings are appended after them, so
// a case lists only what it sets; {"LANG=de_DE.UTF-8"} gives LC_ALL=, LC_MESSAGES=, LANGUAGE=,
// LANG=, LANG=de_DE.UTF-8.
std::vector<std::string> withLocale(std::vector<std::string> settings) {
    std::vector<std::string> env = kNeutral;
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// The environment most cases run under: only LANG names German.
const std::vector<std::string> kGerman = withLocale({"LANG=de_DE.UTF-8"});

// The exact stderr of --help under German; EXPECT_EQ compares it whole, so the blank left before
// the line break on the -i, -r and -f lines is part of the expected text.
const std::string kGermanUsage =
    "Kelvarin-Installationsprogramm " + kVersion + "\n"
    "Aufruf: install [OPTION]\n"
    "       -i,--install                automatische (unbeaufsichtigte) Installation oder Aktualisierung \n"
    "       -r,--remove                 automatische (unbeaufsichtigte) Entfernung \n"
    "       -f,--force                  erzwungenes Entfernen: Fehler übergehen und so viel wie möglich erledigen \n"
    "          --ui=MODE                Dialoge: auto (Vorgabe), full oder plain\n"
    "          --check                  melden, was ein Lauf täte; nichts ändern\n"
    "          --json                   mit --check: der Bericht als JSON\n"
    "       -h,--help                   diese Hilfe anzeigen\n"
    "       -v,--version                Version anzeigen\n";

// Only the header and usage lines; the fallback cases check this as a prefix and then look for one
// English option line, rather than pinning the whole English help.
const std::string kEnglishUsageStart = "Kelvarin installer " + kVersion + "\nUsage: install [OPTION]\n";

// locale -a lists the installed locales; grep -qix matches a whole line without regard to case,
// and \? makes the hyphen optional, so both de_DE.utf8 and de_DE.UTF-8 count, and grep's status 0
// means one was found.
bool germanLocaleInstalled() {
    return runProcess({"sh", "-c", "locale -a | grep -qix 'de_DE.utf-\\?8'"}).status == 0;
}

// A fatal assertion in SetUp stops the test body, so each German test fails with the bootstrap
// hint instead of reporting English output as a translation fault.
struct German : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(germanLocaleInstalled()) << "the de_DE.UTF-8 locale is missing: run tools/bootstrap.sh";
    }
};

// A copy of the built bundle that a case may change.
struct BundleCopy {
    TempDir dir;
    std::string root = dir.path + "/bundle";
    BundleCopy() { fs::copy(kBundle, root, fs::copy_options::recursive); }
    std::string program() const { return root + "/installer/install"; }
    std::string catalogue() const { return root + "/resources/de/LC_MESSAGES/install.mo"; }
};

TEST_F(German, CommandLineTextsFollowTheLocale) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> locale;
        int status;
        std::string err;
    };
    // In the LANGUAGE case LC_ALL names a non-German locale, so German there can only come from
    // LANGUAGE; the version line uses "Kelvarin-Installation", not the usage header's
    // "Kelvarin-Installationsprogramm".
    const std::vector<Case> cases = {
        {"usage under LANG", {"--help"}, {"LANG=de_DE.UTF-8"}, EXIT_DONE, kGermanUsage},
        {"usage under LC_ALL", {"-h"}, {"LC_ALL=de_DE.UTF-8"}, EXIT_DONE, kGermanUsage},
        {"usage under LANGUAGE", {"-h"}, {"LANGUAGE=de", "LC_ALL=C.UTF-8"}, EXIT_DONE, kGermanUsage},
        {"version line", {"--version"}, {"LANG=de_DE.UTF-8"}, EXIT_DONE, "Kelvarin-Installation " + kVersion + "\n"},
        {"stray word", {"extra"}, {"LANG=de_DE.UTF-8"}, EXIT_USAGE,
         kInstaller + ": ungültiges Argument extra\n" + kGermanUsage},
        {"both modes", {"-i", "-r"}, {"LANG=de_DE.UTF-8"}, EXIT_USAGE,
         kInstaller +
             ": Unbeaufsichtigte Installation und unbeaufsichtigte Entfernung sind nicht gleichzeitig möglich.\n"},
    };
    // Each case runs the installer with its arguments after argv[0]; help and version text are
    // both expected on stderr, and stdout is not checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kInstaller};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = runProcess(argv, withLocale(c.locale));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(German, RootRefusalAndParserErrorAreGerman) {
    // setpriv runs the installer as uid and gid 65534 with no supplementary groups and no
    // arguments, so the root check is the first thing that can fail.
    const RunResult root = runProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", kInstaller},
                                      kGerman);
    EXPECT_EQ(root.status, EXIT_USAGE);
    EXPECT_EQ(root.err, kInstaller + " kann nur als root ausgeführt werden\n");

    // The option library's own text comes from its catalogue, ours from ours.
    const RunResult missing = runProcess({kInstaller, "--log-path"}, kGerman);
    EXPECT_EQ(missing.status, EXIT_USAGE);
    EXPECT_EQ(missing.err.rfind(kInstaller + ": ungültiges Argument --log-path: ", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("Aufruf: install [OPTION]\n"), std::string::npos) << missing.err;
}

TEST_F(German, CatalogueIsFoundBesideTheProgramHoweverItIsStarted) {
    // Through a symbolic link in another directory and through a relative
    // path from elsewhere: the catalogue is the real bundle's.
    TempDir elsewhere;
    // The link lives in a fresh directory away from the bundle, so the catalogue can only be found
    // by following it to the real program.
    const std::string link = elsewhere.path + "/kel-install";
    fs::create_symlink(kInstaller, link);
    // Computed relative to the temporary directory, which is where the shell below changes to
    // before starting it.
    const std::string relative = fs::relative(kInstaller, elsewhere.path).string();
    for (const std::string& how : {link, relative}) {
        SCOPED_TRACE(how);
        const RunResult r =
            runProcess({"sh", "-c", "cd \"$0\" && exec \"$1\" --help", elsewhere.path, how}, kGerman);
        EXPECT_EQ(r.status, EXIT_DONE);
        EXPECT_EQ(r.err, kGermanUsage);
    }
}

TEST_F(German, MissingOrBrokenCatalogueFallsBackToEnglish) {
    struct Case {
        const char* name;
        // A captureless lambda converts to this plain function pointer, so each case carries only
        // its way of spoiling the copy.
        void (*spoil)(const BundleCopy&);
    };
    // Five spoilings: the catalogue removed, the whole resources directory removed, 4096 bytes of
    // one filler byte, the file cut to its first 40 bytes, and the file emptied.
    const std::vector<Case> cases = {
        {"no catalogue", [](const BundleCopy& b) { fs::remove(b.catalogue()); }},
        {"no resources", [](const BundleCopy& b) { fs::remove_all(b.root + "/resources"); }},
        {"garbage", [](const BundleCopy& b) { writeFile(b.catalogue(), std::string(4096, '\x5a')); }},
        {"cut short", [](const BundleCopy& b) { fs::resize_file(b.catalogue(), 40); }},
        {"empty", [](const BundleCopy& b) { fs::resize_file(b.catalogue(), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so one case's damage never carries into the next.
        BundleCopy bundle;
        // The untouched copy speaks German, so the English below is the fallback.
        EXPECT_EQ(runProcess({bundle.program(), "--help"}, kGerman).err, kGermanUsage);
        c.spoil(bundle);
        const RunResult r = runProcess({bundle.program(), "--help"}, kGerman);
        EXPECT_EQ(r.status, EXIT_DONE);
        EXPECT_EQ(r.err.rfind(kEnglishUsageStart, 0), 0u) << r.err;
        // One full English option line, so a help text with an English header but German option
        // lines still fails.
        EXPECT_NE(r.err.find("       -v,--version                report version\n"), std::string::npos) << r.err;
    }
}

TEST_F(German, UnattendedRunPrintsGermanAndLogsEnglish) {
    SimHost host;
    // A simulated unattended installation under German; everything goes to stdout and stderr stays
    // empty.
    const RunResult r = host.run({"--install"}, kGerman);
    EXPECT_EQ(r.status, EXIT_DONE) << r.err;
    EXPECT_EQ(r.err, "");
    // The gerund and the product's full name stay as they are.
    EXPECT_EQ(r.out,
              "Bitte warten, Vorgang läuft: installing\n"
              "Kelvarin wurde erfolgreich installiert. Wir empfehlen, auch die folgenden Pakete zu installieren:\n"
              "- kel-extras-doc\n\n"
              "Herzlichen Glückwunsch!\n\nKelvarin for Linux wurde erfolgreich installiert.\n\n\n");
    // The log keeps its English entries, including the package script's command line with its exit
    // status in brackets.
    const std::string log = host.log();
    EXPECT_NE(log.find("Unattended install mode.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("execCmd: ./installer/pm.sh --check kel [0]\n"), std::string::npos) << log;
}

TEST_F(German, FatalMessageIsGermanAndLoggedAsShown) {
    SimHost host;
    // Removal with no agent installed ends fatally with a German message on stderr.
    const RunResult r = host.run({"--remove"}, kGerman);
    EXPECT_EQ(r.status, EXIT_FATAL);
    EXPECT_EQ(r.err, "Kelvarin ist nicht installiert\n");
    // The error entry carries the German text exactly as shown, while the exit entry stays
    // English.
    const auto log = logMessages(host.log());
    EXPECT_NE(std::find(log.begin(), log.end(), "Error: Kelvarin ist nicht installiert"), log.end()) << host.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Exiting with code 1"), log.end()) << host.log();
}

// Columns of a UTF-8 text: one per character.
std::size_t columns(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), i.e. one per code point:
    // "│ab" is 5 bytes but 3 columns.
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Lines of the screen, right blanks removed.
std::vector<std::string> screenLines(const std::string& screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    std::string line;
    while (std::getline(in, line)) {
        // On a line of only blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(line);
    }
    return out;
}

TEST_F(German, WelcomeAndLicenceScreensAreGerman) {
    SimHost host;
    // The default 80x24 terminal, so the header and the dialog's reflow are judged at that width.
    Tmux t(host.commandLine({}, kGerman));
    ASSERT_TRUE(t.waitFor("Willkommen beim Kelvarin-Installationsprogramm!")) << t.screen();
    const std::string welcome = t.screen();
    // Whole rows: the header fits the terminal and the text reflows at 58 columns.
    const auto rows = screenLines(welcome);
    ASSERT_FALSE(rows.empty());
    // The header is checked as a whole trimmed row, so any cut or wrap of it at 80 columns fails.
    EXPECT_EQ(rows[0], "Kelvarin 1.0 Installation - Copyright (c) 2025-2026 die Kelvarin-Entwickler");
    // Each fragment keeps the frame character and the trailing blank, so a line that wrapped in
    // the wrong place no longer matches.
    for (const char* text : {"┤ Kelvarin-Installationsprogramm ├",
                             "│ Dieses Programm installiert Kelvarin. Damit migrieren Sie ",
                             "│ Corvane-Container in virtuelle Corvane-Maschinen. ",
                             "│ Klicken Sie auf „Weiter“, um die Installation zu beginnen. ",
                             "│ Mit „Abbrechen“ beenden Sie die Installation jederzeit. ", "│ Weiter > │",
                             "│ Abbrechen │", "  <Tab> wechselt zwischen Elementen  |  <Leertaste> wählt aus"})
        EXPECT_NE(welcome.find(text), std::string::npos) << text << "\n" << welcome;
    // None of the English labels may remain anywhere on the screen.
    for (const char* english : {"Welcome", "Next", "Cancel", "to switch"})
        EXPECT_EQ(welcome.find(english), std::string::npos) << english << "\n" << welcome;
    // The text reflows inside the window: the frame's right edge lines up on
    // every row of the dialog.
    std::vector<std::size_t> edges;
    for (const auto& line : screenLines(welcome)) {
        // rfind gives a byte offset of the last frame character, and columns() turns the text
        // before it into a screen column; rows without a frame are skipped.
        const std::size_t frame = line.rfind("│");
        if (frame != std::string::npos)
            edges.push_back(columns(line.substr(0, frame)));
    }
    // At least eight framed rows are required, so a dialog that barely drew cannot pass on two
    // matching edges.
    ASSERT_GE(edges.size(), 8u) << welcome;
    for (std::size_t e : edges)
        EXPECT_EQ(e, edges[0]) << welcome;

    // Enter presses the focused „Weiter“ button.
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("Lizenzvereinbarung")) << t.screen();
    // Both licence buttons are waited for, since the dialog may still be drawing after the title
    // appears.
    EXPECT_TRUE(t.waitFor("│  Annehmen  │")) << t.screen();
    EXPECT_TRUE(t.waitFor("│  Ablehnen  │")) << t.screen();
    // Declining ends the run as cancelled.
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_CANCELLED);
}

TEST_F(German, InstallationRoadIsGermanToTheFinish) {
    SimHost host;
    // The package installation takes long enough for its waiting window to be seen.
    std::vector<std::string> env = kGerman;
    // Appended after the German settings; the package step's wait is what lets the download window
    // below be caught.
    env.push_back("KEL_PM_DELAY=2");
    Tmux t(host.commandLine({}, env));
    ASSERT_TRUE(t.waitFor("Willkommen beim Kelvarin-Installationsprogramm!")) << t.screen();
    t.send({"Enter"});
    ASSERT_TRUE(t.waitFor("│  Ablehnen  │")) << t.screen();
    // On the licence screen Enter declines, so BTab first moves focus back from „Ablehnen“ to
    // „Annehmen“ before Enter accepts.
    t.send({"BTab", "Enter"});

    ASSERT_TRUE(t.waitFor("┤ Installation von Komponenten ├")) << t.screen();
    EXPECT_TRUE(t.waitFor("Möchten Sie sie jetzt installieren?")) << t.screen();
    t.send({"Enter"});
    // The waiting window of the package step.
    EXPECT_TRUE(t.waitFor("Bitte warten, der Download läuft")) << t.screen();

    // The result window of the package step, with the recommendation and its OK button.
    ASSERT_TRUE(t.waitFor("┤ Installation der Komponenten ├")) << t.screen();
    EXPECT_TRUE(t.waitFor("Wir empfehlen")) << t.screen();
    EXPECT_TRUE(t.waitFor("│ OK │")) << t.screen();
    t.send({"Enter"});

    ASSERT_TRUE(t.waitFor("┤ Kelvarin-Installation abgeschlossen ├")) << t.screen();
    const std::string finish = t.screen();
    for (const char* text : {"│ Herzlichen Glückwunsch! ", "│ Kelvarin for Linux wurde erfolgreich installiert. ",
                             "│  Beenden  │"})
        EXPECT_NE(finish.find(text), std::string::npos) << text << "\n" << finish;
    t.send({"Enter"});
    EXPECT_EQ(t.waitExit(), EXIT_DONE);
    // After the finish dialog closes, the simulated host must hold the agent.
    EXPECT_TRUE(host.agentInstalled());
}

}  // namespace
