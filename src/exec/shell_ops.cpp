/*
 * Builds shell command lines that copy, unpack, create and remove files and directories, and that
 * set a name=value line in a configuration file, and then runs them. Paths are checked by
 * paths_given, quoted by shell_arg, and each finished line must pass command_fits before it runs.
 * set_param writes a small sh script: it appends the line when no line starts with the name, and
 * otherwise rewrites the matching lines with sed into a .tmp copy that is moved over the file.
 */
#include "exec/shell_ops.h"

#include <cstdlib>
#include <cstring>

#include "exec/command.h"
#include "exec/log.h"
#include "exec/paths.h"
#include "exec/text.h"

namespace {

// -1 means the line was too long and nothing ran; otherwise execCmd's result is returned.
int run_fitting(const std::string& cmd) {
    return command_fits(cmd) ? execCmd(cmd.c_str()) : -1;
}

// sed script text: '/' would end the s command early (and let the rest be
// read as flags or commands), '&' would stand for the match.
std::string sed_escape(const std::string& s, bool replacement) {
    // For example "a/b&c" becomes "a\/b\&c" for a replacement but "a\/b&c" for a pattern, where
    // '&' is literal.
    std::string out;
    for (char c : s) {
        if (c == '/' || (replacement && c == '&'))
            out += '\\';
        out += c;
    }
    return out;
}

// Names and values go inside single quotes and through the echo of
// /bin/sh, which would expand backslashes: such text cannot be written as given.
bool param_text_ok(const char* s) {
    // A null string is refused too.
    return s && !std::strpbrk(s, "'\\\n");
}

}  // namespace

bool command_fits(const std::string& cmd) {
    // With TEXT_BUF at 4096, a command of up to 4095 bytes passes, which fits the buffer with its
    // terminator.
    if (cmd.size() < TEXT_BUF)
        return true;
    write_log("Command too long (%zu bytes), not run: %.200s...\n", cmd.size(), cmd.c_str());
    return false;
}

bool paths_given(std::initializer_list<const char*> args) {
    for (const char* a : args)
        if (!a) {
            write_log("Command not run: a path is missing\n");
            return false;
        }
    return true;
}

int set_param(const char* conf, const char* var, const char* val) {
    // An empty name is refused because '^' alone would match every line.
    if (!conf || !param_text_ok(var) || !*var || !param_text_ok(val)) {
        write_log("set_param: refusing an empty name, or a name or value with a quote, backslash or line "
                  "break, for %s\n",
                  conf ? conf : "(null)");
        return -1;
    }
    // Only the file path goes through shell_arg; the name and value sit inside single quotes,
    // which param_text_ok keeps them from closing.
    const std::string file = shell_arg(conf);
    const std::string v = var;
    const std::string sv = sed_escape(v, false);
    const std::string rv = sed_escape(v, true);
    const std::string rval = sed_escape(val, true);
    // cp -ap makes the .tmp copy first, so it keeps the file's mode and owner when sed overwrites
    // its contents. sed rewrites only lines where the name is followed by a space or '='.
    const std::string script =
        strfmt("(if ! grep -q '^%s' %s 2>/dev/null; then\n\techo '%s=%s' >> %s\nelse\n\tcp -ap %s %s.tmp\n"
               "\tsed -e 's/^%s[ =].*/%s=%s/' < %s > %s.tmp && mv -f %s.tmp %s\nfi) > /dev/null",
               v.c_str(), file.c_str(), v.c_str(), val, file.c_str(), file.c_str(), file.c_str(), sv.c_str(),
               rv.c_str(), rval.c_str(), file.c_str(), file.c_str(), file.c_str(), file.c_str());
    if (!command_fits(script))
        return -1;
    // std::system returns the raw wait status, not the shell's exit code.
    return std::system(script.c_str());
}

int untar(const char* from, const char* to) {
    // With "cd X;" a missing X would unpack into the current directory and
    // still report success.
    if (!paths_given({from, to}))
        return -1;
    if (check_directory(to) != 0) {
        write_log("untar: %s is not a directory, %s not unpacked\n", to, from);
        return -1;
    }
    return run_fitting(strfmt("cd %s; tar -zxf  %s 2>/dev/null", shell_arg(to).c_str(), shell_arg(from).c_str()));
}

int copy_file(const char* from, const char* to) {
    if (!paths_given({from, to}))
        return -1;
    return run_fitting(strfmt("/bin/cp -f %s %s", shell_arg(from).c_str(), shell_arg(to).c_str()));
}

int makedir(const char* name) {
    if (!paths_given({name}))
        return -1;
    return run_fitting(strfmt("mkdir -p %s", shell_arg(name).c_str()));
}

int removedir(const char* name) {
    if (!paths_given({name}))
        return -1;
    return run_fitting(strfmt("/bin/rm -rf %s", shell_arg(name).c_str()));
}

int remove_directory(const char* path) {
    if (!paths_given({path}))
        return -1;
    return run_fitting(strfmt("/bin/rm -rf  %s", shell_arg(path).c_str()));
}

// A null list returns 0, and files that fail check_file are skipped. A null destination fails only
// once there is a file to copy. The first failing cp returns 1.
int copy_files_array(const char** copy_files, const char* dest_path) {
    if (!copy_files)
        return 0;
    const std::string dest = dest_path ? shell_arg(dest_path) : "";
    for (const char** f = copy_files; *f; ++f) {
        if (check_file(*f) != 0)
            continue;
        if (!paths_given({dest_path}))
            return 1;
        if (run_fitting(strfmt("/bin/cp %s  %s", shell_arg(*f).c_str(), dest.c_str())) != 0)
            return 1;
    }
    return 0;
}
