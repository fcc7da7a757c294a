// The table of operations and the face that answers them.
#include "ui/dialogs.h"

#include <cstring>

#include "exec/progress_command.h"
#include "plain/plain.h"
#include "screens/frames.h"
#include "screens/input.h"
#include "screens/progress.h"
#include "screens/questions.h"
#include "screens/screen.h"

namespace ui {

namespace {

// Every operation a face implements.
struct DialogFace {
    // The tables below fill these fields by position, so a new operation must take the same place
    // in every table.
    void (*enter)(bool keepConsoleLevel);
    void (*leave)();
    int (*question)(const char* title, const char* text, int def_btn, int print_in_newt);
    int (*retryQuestion)(const char* title, const char* text, int def_btn);
    int (*nextSkipCancel)(const char* title, const char* text, int def_btn);
    int (*list)(const char* title, const char* text, list_s* types, int def);
    int (*licence)(const char* title, int def_butt, const char* filename, AGRT_MODE mode);
    int (*finish)(const char* title, const char* text, int show_reboot, int reboot_is_default);
    void (*message)(const char* mess, const char* button, const char* title);
    void (*error)(const char* message, const char* note);
    // use_face hands these three to set_progress_hooks, so the runner's scale follows the chosen
    // face.
    ProgressHooks scale;
    void* (*progressWindow)(const char* title);
    void (*progressWindowEnd)(void* data);
    void (*status)(int width, int height, const char* title, const char* text);
    void (*statusEnd)();
    void* (*spinner)(void* arg);
    int (*credentials)(const char* title, auth_pair* ret);
    int (*wrongCredentials)();
};

// The text goes in as the argument of "%s", so a percent sign in it is printed as it stands rather
// than read as a format directive.
void fullStatus(int width, int height, const char* title, const char* text) {
    ::winStatus(width, height, title, "%s", text);
}

// The full screen's operations; without the screen library started (an
// unattended run) each of them prints its text or takes its go-on answer.
constexpr DialogFace kFullScreen = {
    enter_full_screen,
    leave_full_screen,
    ::scrChoise,
    ::scrChoiseRetry,
    ::scrChoiseNextSkipCancel,
    ::scrSelectAction,
    ::scrAgreement,
    ::scrFinished,
    ::show_message2,
    errorDialog,
    {prepStart, prepUpdate, prepStop},
    ::winSimpleProgress,
    ::winSimpleProgressStop,
    fullStatus,
    ::winStatusStop,
    ::progress_func,
    ::getProxyUserPassInput,
    ::WrongProxyCredentialsMessage,
};

// Nobody to answer: the full screen's operations, never started.
constexpr DialogFace kUnattended = [] {
    // A copy of the full screen's table with only enter replaced by a no-op, so the screen library
    // is never started.
    DialogFace face = kFullScreen;
    face.enter = [](bool) {};
    return face;
}();

// The plain line mode's operations, in the same field order as kFullScreen.
constexpr DialogFace kPlain = {
    plain::enter,
    plain::leave,
    plain::scrChoise,
    plain::scrChoiseRetry,
    plain::scrChoiseNextSkipCancel,
    plain::scrSelectAction,
    plain::scrAgreement,
    plain::scrFinished,
    plain::show_message2,
    plain::show_error,
    {plain::prepStart, plain::prepUpdate, plain::prepStop},
    plain::winSimpleProgress,
    plain::winSimpleProgressStop,
    plain::winStatus,
    plain::winStatusStop,
    plain::progress_func,
    plain::getProxyUserPassInput,
    plain::WrongProxyCredentialsMessage,
};

// Until use_face runs, every operation answers unattended.
const DialogFace* face = &kUnattended;

}  // namespace

// A null text matches no name and returns false.
bool parse_mode(const char* text, Mode* mode) {
    static const struct {
        const char* name;
        Mode mode;
    } kModes[] = {{"auto", Mode::Auto}, {"full", Mode::Full}, {"plain", Mode::Plain}};
    for (const auto& m : kModes) {
        if (text && std::strcmp(text, m.name) == 0) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

void use_face(Face f) {
    // Any value other than Plain or Full selects the unattended table.
    face = f == Face::Plain ? &kPlain : f == Face::Full ? &kFullScreen : &kUnattended;
    set_progress_hooks(face->scale);
}

void enter(bool keepConsoleLevel) {
    face->enter(keepConsoleLevel);
}

void leave() {
    face->leave();
}

// Each forwarder reads face at the moment it is called, so after a use_face call every later
// operation goes to the new face.
int scrChoise(const char* title, const char* text, int def_btn, int print_in_newt) {
    return face->question(title, text, def_btn, print_in_newt);
}

int scrChoiseRetry(const char* title, const char* text, int def_btn) {
    return face->retryQuestion(title, text, def_btn);
}

int scrChoiseNextSkipCancel(const char* title, const char* text, int def_btn) {
    return face->nextSkipCancel(title, text, def_btn);
}

int scrSelectAction(const char* title, const char* text, list_s* types, int def) {
    return face->list(title, text, types, def);
}

int scrAgreement(const char* title, int def_butt, const char* filename, AGRT_MODE mode) {
    return face->licence(title, def_butt, filename, mode);
}

int scrFinished(const char* title, const char* finaltext, int show_reboot, int reboot_is_default) {
    return face->finish(title, finaltext, show_reboot, reboot_is_default);
}

void show_message2(const char* mess, const char* button, const char* title) {
    face->message(mess, button, title);
}

void show_error(const char* message, const char* note) {
    face->error(message, note);
}

void* winSimpleProgress(const char* title) {
    return face->progressWindow(title);
}

void winSimpleProgressStop(void* data) {
    face->progressWindowEnd(data);
}

void winStatus(int width, int height, const char* title, const char* text) {
    face->status(width, height, title, text);
}

void winStatusStop() {
    face->statusEnd();
}

// Runs as a thread body; the face is the one chosen when the thread calls it.
void* progress_func(void* arg) {
    return face->spinner(arg);
}

int getProxyUserPassInput(const char* title, auth_pair* ret) {
    return face->credentials(title, ret);
}

int WrongProxyCredentialsMessage() {
    return face->wrongCredentials();
}

}  // namespace ui
