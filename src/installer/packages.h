// Prerequisite packages through the bundle's package-manager script.
#pragma once

#include <string>
#include <vector>

#include "exec/command.h"
#include "installer/check_result.h"

void download_required_packages();
int check_list_empty(const char* list);
int check_list_for_mandatory_packages(const char* list);
void prepare_output_message(char* msg);
// The package script's installation command line, whole (never cut).
std::string pm_install_command_line();

// Asks the package script which packages are missing, into list. Refused
// where a run ends: the query fails, or no package manager is found (124)
// and the list starts with a mandatory package. A warning where no package
// manager is found otherwise: the run goes on without installing. *install:
// the run installs the list (after asking, when interactive).
CheckResult query_missing_packages(CapturedText& list, bool* install);
// The names of the script's list lines: "m NAME" mandatory, "o NAME"
// optional; other lines are not in the protocol and are passed over.
void split_package_list(const char* list, std::vector<std::string>* mandatory, std::vector<std::string>* optional);
