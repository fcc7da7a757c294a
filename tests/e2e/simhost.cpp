/*
 * Runs commands on a simulated host through the simhost tool, with one state directory that lasts
 * as long as the SimHost object. onHost builds the words that start every run: simhost with the
 * state directory and the settings, or, once shareNamespace has started the keeper process,
 * nsenter into the keeper's mount namespace with the tools state passed in the environment. exec
 * puts those words and the default delays before a command, and run is exec with the installer as
 * the command; commandLine builds the same words as one quoted env line for tmux. hostPath maps
 * host paths to the overlay folders under the state directory, so tests can read what the
 * installer wrote.
 */
#include "simhost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

SimHost::SimHost(std::vector<std::string> settings) : settings_(std::move(settings)) {}

// Only a started keeper is killed, and waitpid reaps it so no zombie is left. Ending the keeper
// releases the shared namespace.
SimHost::~SimHost() {
    if (keeper_ > 0) {
        kill(keeper_, SIGKILL);
        waitpid(keeper_, nullptr, 0);
    }
}

bool SimHost::shareNamespace() {
    int ready[2];
    // A second call after success returns true without forking again; if the pipe cannot be made
    // and no keeper exists, the result is false.
    if (keeper_ > 0 || pipe2(ready, O_CLOEXEC) != 0)
        return keeper_ > 0;
    std::vector<std::string> argv = simhostArgs();
    // simhost with a state dir becomes its command: this very process keeps
    // the namespace, and says so once the host is mounted.
    argv.insert(argv.end(), {"sh", "-c", "echo ready; exec sleep 3600"});
    keeper_ = fork();
    if (keeper_ == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        // The child's stdout becomes the pipe's write end, so the keeper's "echo ready" reaches
        // the parent. The dup2 copies do not carry O_CLOEXEC and stay open across exec.
        dup2(ready[1], 1);
        dup2(devnull, 2);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // If exec fails, _exit(127) closes the write end, so the parent's read sees end of file
        // and reports false.
        _exit(127);
    }
    // The parent closes its own write end; otherwise read could never see end of file when the
    // child dies without writing.
    close(ready[1]);
    char word[6] = {};
    // Exactly five bytes must spell ready, and word has room for a terminator. A failed fork
    // leaves keeper_ at -1 and also gives false.
    const bool up = keeper_ > 0 && read(ready[0], word, 5) == 5 && std::string(word) == "ready";
    close(ready[0]);
    return up;
}

std::vector<std::string> SimHost::onHost() const {
    if (keeper_ <= 0)
        return simhostArgs();
    return {"nsenter", "-t", std::to_string(keeper_), "-m", "--", "env", "KEL_SIM_STATE=" + state_.path + "/tools"};
}

std::vector<std::string> SimHost::simhostArgs() const {
    // The trailing "--" keeps the command that follows from being read as simhost options.
    std::vector<std::string> argv = {kSimhost, "--state", state_.path};
    argv.insert(argv.end(), settings_.begin(), settings_.end());
    argv.push_back("--");
    return argv;
}

std::vector<std::string> SimHost::withDefaults(const std::vector<std::string>& env) const {
    // Defaults come first. In commandLine these become env arguments, where a later assignment of
    // the same name wins, so a caller's KEL_PM_DELAY overrides the zero.
    std::vector<std::string> all = {"KEL_PM_DELAY=0", "KEL_CLI_DELAY=0"};
    all.insert(all.end(), env.begin(), env.end());
    return all;
}

RunResult SimHost::exec(const std::vector<std::string>& command, const std::vector<std::string>& env) const {
    std::vector<std::string> argv = onHost();
    argv.insert(argv.end(), command.begin(), command.end());
    return runProcess(argv, withDefaults(env));
}

RunResult SimHost::run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
    std::vector<std::string> command = {kInstaller};
    command.insert(command.end(), args.begin(), args.end());
    return exec(command, env);
}

std::string SimHost::commandLine(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                 const std::string& program) const {
    std::vector<std::string> words = withDefaults(env);
    const auto sim = onHost();
    words.insert(words.end(), sim.begin(), sim.end());
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::string line = "env";
    for (const auto& w : words) {
        line += ' ';
        line += shellQuote(w);
    }
    return line;
}

std::string SimHost::hostPath(const std::string& path) const {
    // A path like /etc/foo maps to <state>/upper/etc/foo. Each prefix ends in a slash, so /etcx is
    // not mapped, and any path outside these four prefixes is returned unchanged.
    static const std::pair<std::string, std::string> overlays[] = {
        {"/etc/", "upper/etc"}, {"/usr/share/", "upper/usr-share"}, {"/var/log/", "upper/var-log"},
        {"/run/lock/", "run-lock"}};
    for (const auto& [prefix, dir] : overlays)
        if (path.rfind(prefix, 0) == 0)
            return state_.path + "/" + dir + "/" + path.substr(prefix.size());
    return path;
}

bool SimHost::agentInstalled() const {
    return std::filesystem::exists(hostPath("/usr/share/halcrest-kel-agent/Manifest"));
}

std::vector<std::string> SimHost::lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

std::string shellQuote(const std::string& word) {
    std::string q = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
