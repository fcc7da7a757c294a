// screen_driver [--plain | --ui=plain] SCENE [ARGS...]
// Starts full-screen mode as the installer does, runs one scene, leaves
// full-screen mode and prints "RESULT <n>" with the scene's answer, which is
// also the exit status. --plain runs the scene with no screen, as in an
// unattended run; --ui=plain in the plain line face (for scenes that ask the
// dialog interface). The log goes to $KEL_LOG if set.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "common/fatal.h"
#include "common/interrupt.h"
#include "common/state.h"
#include "installer/exit_path.h"
#include "scene.h"
#include "ui/dialogs.h"

namespace {
std::map<std::string, SceneFn>& scenes() {
    static std::map<std::string, SceneFn> all;
    return all;
}
}  // namespace

SceneRegistration::SceneRegistration(const char* name, SceneFn fn) {
    scenes()[name] = fn;
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    int first = 1;
    ui::Face face = ui::Face::Full;
    if (argc > 1 && std::strcmp(argv[1], "--plain") == 0) {
        face = ui::Face::Unattended;
        ++first;
    } else if (argc > 1 && std::strcmp(argv[1], "--ui=plain") == 0) {
        face = ui::Face::Plain;
        ++first;
    }
    if (argc <= first || !scenes().count(argv[first])) {
        std::fprintf(stderr, "usage: screen_driver [--plain | --ui=plain] SCENE [ARGS...]; scenes:");
        for (const auto& [name, fn] : scenes())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 64;
    }
    if (const char* log = std::getenv("KEL_LOG"))
        log_path = strdup(log);
    const std::vector<std::string> args(argv + first + 1, argv + argc);
    fatal_setup(report_fatal);
    interrupt_setup(end_interrupted_run);
    // Without a screen the scene answers as an unattended run does.
    unattended = face == ui::Face::Unattended ? 1 : 0;
    ui::use_face(face);
    // Outside the simulated host the printk levels are the real machine's:
    // a test must never change them.
    ui::enter(std::getenv("KEL_SIM_STATE") == nullptr);
    const int result = scenes()[argv[first]](args);
    ui::leave();
    std::printf("RESULT %d\n", result);
    return result;
}
