// Questions and the list as numbered choices, in the full screen's order and
// with its defaults: Enter goes on where the full screen's focus does.
#include <string>
#include <vector>

#include "exec/text.h"
#include "plain/lines.h"
#include "plain/plain.h"
#include "plain/prompts.h"

namespace plain {

namespace {

// Asks until an answer other than the choice `cancel` comes, or the user
// confirms the cancellation (when confirm is set). Texts are shown up to the
// size the full screen shows.
int ask(const char* title, const char* text, const std::vector<std::string>& choices, int def, int cancel,
        bool confirm) {
    const std::string shownTitle = cut(title ? title : "");
    const std::string shownText = cut(text ? text : "");
    for (;;) {
        put_block(shownTitle.c_str(), shownText.c_str());
        const int answer = choose(choices, def);
        if (answer != cancel || !confirm || confirm_cancel())
            return answer;
    }
}

}  // namespace

int scrChoise(const char* title, const char* text, int def_btn, int) {
    const int answer = ask(title, text, {label(_("Next >")), label(_("Cancel"))}, def_btn == 1 ? 0 : 1, 1, def_btn == 1);
    return answer == 0 ? 1 : 0;
}

int scrChoiseRetry(const char* title, const char* text, int def_btn) {
    return ask(title, text, {label(_("Retry")), label(_("Cancel"))}, 0, 1, def_btn == 1) == 0 ? 1 : 0;
}

int scrChoiseNextSkipCancel(const char* title, const char* text, int) {
    const int answer = ask(title, text, {label(_("Next")), label(_("Skip")), label(_("Cancel"))}, 0, 2, false);
    return answer == 2 ? 0 : answer == 1 ? 1 : 2;
}

int scrSelectAction(const char* title, const char* text, list_s* types, int def) {
    std::vector<std::string> choices;
    // The entries are shown as they are, as on the full screen.
    for (const list_s* entry = types; entry && entry->name; ++entry)
        choices.push_back(label(entry->name));
    const int count = static_cast<int>(choices.size());
    choices.push_back(label(_("Cancel")));
    const int answer = ask(title, text, choices, def >= 0 && def < count ? def : 0, count, true);
    return answer == count ? -1 : types[answer].id;
}

}  // namespace plain
