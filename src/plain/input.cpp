// The proxy's input dialogs as prompts: the user name read as a line, the
// password without echo.
#include <string>

#include "exec/text.h"
#include "plain/lines.h"
#include "plain/plain.h"
#include "plain/prompts.h"
#include "plain/reader.h"

namespace plain {

// The name is read with echo and the password without. Only OK (choice 0) copies both into ret,
// each cut to its field, and returns 0. Cancel returns -1 and leaves ret untouched. A null ret
// still returns 0 on OK.
int getProxyUserPassInput(const char* title, auth_pair* ret) {
    put_block(title, _("Your proxy server requires authentication."));
    put_line("");
    const std::string name = ask_line(label(_("User Name:")));
    const std::string password = ask_line(label(_("Password:")), false);
    if (choose({label(_("OK")), label(_("Cancel"))}, 0) != 0)
        return -1;
    if (ret) {
        copy_cut(ret->userName, sizeof ret->userName, name.c_str());
        copy_cut(ret->userPassword, sizeof ret->userPassword, password.c_str());
    }
    return 0;
}

int WrongProxyCredentialsMessage() {
    put_block(_("Warning"), _("You entered an invalid name or password.\nDo you want to proceed without downloading a "
                              "more recent version?\n\nTo download a more recent version, click No and check the name "
                              "and password you entered."));
    // No (index 1) is the default. Yes gives 1, to proceed without downloading, and No gives 0.
    return choose({label(_(" Yes ")), label(_(" No "))}, 1) == 1 ? 0 : 1;
}

}  // namespace plain
