// Scenes that ask the dialog interface, so that they run in whichever face
// the driver was started with (--ui=plain for the plain face).
#include <string>

#include "exec/text.h"
#include "scene.h"
#include "scene_report.h"
#include "ui/dialogs.h"

// ui_credentials TITLE: the record starts as "untouched" in both fields.
KEL_SCENE(ui_credentials) {
    auth_pair pair;
    copy_cut(pair.userName, sizeof pair.userName, "untouched");
    copy_cut(pair.userPassword, sizeof pair.userPassword, "untouched");
    const int r = ui::getProxyUserPassInput(args.empty() ? nullptr : args[0].c_str(), &pair);
    sceneReport("user=[%s]\npassword=[%s]\n", pair.userName, pair.userPassword);
    return r;
}

KEL_SCENE(ui_wrong_credentials) {
    return ui::WrongProxyCredentialsMessage();
}
