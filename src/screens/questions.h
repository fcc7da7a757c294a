// Questions (Next/Cancel, Retry/Cancel, Next/Skip/Cancel) and list screens.
#pragma once

#include <newt.h>

#include <functional>

#include "common/dialog_types.h"
#include "screens/screen.h"

// A question's button row: builds the buttons, each a part of the form.
using ButtonRow = std::function<newtGrid(FormWindow&)>;
// The layout common to the three questions: the text over the button row.
FormWindow::Layout scrChoiseForm(const char* text, const ButtonRow& buttons);
int scrChoise(const char* title, const char* text, int def_btn, int print_in_newt);
int scrChoiseRetry(const char* title, const char* text, int def_btn);
int scrChoiseNextSkipCancel(const char* title, const char* text, int def_btn);
int scrSelectAction(const char* title, const char* text, list_s* types, int def);
newtGrid listBoxGrid(newtComponent* pListBox, int height, int width, list_s* list, const char* current);
int scrSelectComponents(const char* title, const char* text, list_s* types, int def);
newtGrid listGrid(newtComponent* pListBox, int height, int width, list_s* list, const char* current);
int srcSelectInstType(const char* title);
int scrChoiceCd();
