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

// ui_question KIND TITLE TEXT DEF: KIND is choise (Next/Cancel), retry
// (Retry/Cancel), nextskipcancel, or finish (Exit/Reboot, DEF: Reboot is
// the default).
KEL_SCENE(ui_question) {
    const std::string& kind = args.at(0);
    const char* title = args.at(1).c_str();
    const char* text = args.at(2).c_str();
    const int def = std::stoi(args.at(3));
    if (kind == "retry")
        return ui::scrChoiseRetry(title, text, def);
    if (kind == "nextskipcancel")
        return ui::scrChoiseNextSkipCancel(title, text, def);
    if (kind == "finish")
        return ui::scrFinished(title, text, 1, def);
    return ui::scrChoise(title, text, def, 0);
}

// ui_list DEF: a list of "Keep" (id 5) and "Drop" (id 7); -1 shows as 255.
KEL_SCENE(ui_list) {
    list_s entries[] = {{"Keep", 5}, {"Drop", 7}, {nullptr, 0}};
    return ui::scrSelectAction("Settings", "What becomes of the settings?", entries, std::stoi(args.at(0)));
}
