#include "vignprofile/processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// In the child between vfork (or fork, for work of this program's own)
// and exec: only system calls, which are safe there, and nothing written
// to memory that the parent goes on to use, as a child of vfork shares it.
[[noreturn]] void child(const Command& c, pid_t parent, int report, const std::vector<char*>& argv) {
    auto fail_child = [&](int stage) {
        const int error[2] = {stage, errno};
        (void)!::write(report, error, sizeof error);
        ::_exit(127);
    };
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    // The dispositions first: no handler of the parent's may run here.
    for (int sig : {SIGPIPE, SIGXFSZ, SIGCHLD}) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(c.folder.c_str()) != 0) fail_child(1);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0) fail_child(2);
    for (int fd = 1; fd <= 2; ++fd) {
        const std::string& name = fd == 1 ? c.output : c.errors;
        const int out = name.empty() ? ::open("/dev/null", O_WRONLY)
                                     : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
        if (out < 0 || ::dup2(out, fd) < 0) fail_child(2 + fd);
        if (out > 2) ::close(out);
    }
    if (in > 2) ::close(in);
    if (c.work) {
        // Started as surely as a program at its exec: the parent stops
        // waiting on the pipe here, not when the work is done.
        ::close(report);
        const int status = c.work();
        std::fflush(stdout);
        ::_exit(status);
    }
    ::execv(c.program.c_str(), argv.data());
    fail_child(5);
    ::_exit(127);
}

// A function of its own, so that nothing of its caller's frame is live
// across the vfork, and the child never returns into it.
[[gnu::noinline]] pid_t vfork_child(const Command& c, pid_t parent, int report, const std::vector<char*>& argv) {
    const pid_t pid = ::vfork();
    if (pid == 0) child(c, parent, report, argv);
    return pid;
}

}  // namespace

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

Started start_command(const Command& c, unsigned threads, std::string& error) {
    // Everything the child needs is made before the fork.
    std::string name = c.program.substr(c.program.rfind('/') + 1);
    std::vector<char*> argv;
    argv.push_back(name.data());
    std::vector<std::string> args = c.args;
    if (!c.threads_option.empty()) args.insert(args.begin(), {c.threads_option, std::to_string(threads)});
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return {};
    }
    const pid_t parent = ::getpid();
    // A program is started by vfork, which copies nothing of this process
    // and lends the child its core until the exec: a fork copies the page
    // tables, and its child waits for a free core, on a machine whose
    // cores are all taken by the programs already running.  Work of this
    // program's own needs a copy of it.
    pid_t pid;
    if (c.work) {
        // Nothing buffered in this process may be written twice, by the child too.
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) child(c, parent, report[1], argv);
    } else {
        pid = vfork_child(c, parent, report[1], argv);
    }
    ::close(report[1]);
    if (pid < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(report[0]);
        return {};
    }
    ::setpgid(pid, pid);  // also here, so that a kill of the group never finds it missing
    return Started{pid, report[0]};
}

std::string start_failure(const Started& started, const Command& c) {
    // The pipe closed at the exec, or carries the stage that failed: the
    // child wrote it before it exited, so it is there to be read.
    int failure[2] = {0, 0};
    ssize_t got;
    do got = ::read(started.report, failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    ::close(started.report);
    if (got <= 0) return "";
    std::string stage;
    switch (failure[0]) {
        case 1: stage = "cannot enter the folder " + c.folder; break;
        case 2: stage = "cannot open /dev/null"; break;
        case 3: stage = "cannot create " + c.output; break;
        case 4: stage = "cannot create " + c.errors; break;
        default: stage = "cannot run " + c.program; break;
    }
    return stage + ": " + std::strerror(failure[1]);
}

std::string shell_quoted(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '-' || c == '_' || c == '=' || c == ',' || c == ':' || c == '+'))
            plain = false;
    if (plain) return text;
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string shell_line(const Command& c) {
    std::string line = shell_quoted(c.program);
    for (const std::string& a : c.args) {
        line += ' ';
        line += shell_quoted(a);
    }
    line += c.output.empty() ? " > /dev/null" : " > " + shell_quoted(c.output);
    line += c.errors.empty() ? " 2> /dev/null" : " 2> " + shell_quoted(c.errors);
    return line;
}

std::string find_program(const std::string& name) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string beside = self;
        beside = beside.substr(0, beside.rfind('/') + 1) + name;
        if (executable(beside)) return beside;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= folders.size()) {
        std::size_t colon = folders.find(':', at);
        if (colon == std::string::npos) colon = folders.size();
        std::string folder = folders.substr(at, colon - at);
        if (folder.empty()) folder.assign(1, '.');  // assign(".") sets off a false -Wrestrict in g++ 12
        const std::string candidate = folder + "/" + name;
        if (executable(candidate)) {
            if (candidate[0] == '/') return candidate;
            char* real = ::realpath(candidate.c_str(), nullptr);
            std::string found = real != nullptr ? real : "";
            std::free(real);
            return found;
        }
        at = colon + 1;
    }
    return {};
}
