// Records the driver hands to the dialogs, whichever face shows them.
#pragma once

// One entry of a choice list; a list ends with a null name.
struct list_s {
    const char* name;
    int id;
};

// What the agreement screen asks for: the licence, or the programme's terms.
enum AGRT_MODE { AGRT_LIC = 0, AGRT_CEP = 1 };

typedef struct auth_pair_t {
    char userName[4096];
    char userPassword[4096];
} auth_pair;
