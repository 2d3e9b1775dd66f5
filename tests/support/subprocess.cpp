/*
 * Runs a program as a child process and collects its exit status, signal and output. The pipes and
 * the argument list are made before fork; the child then puts its descriptors on 0, 1 and 2,
 * applies the limits and calls execv, while the parent feeds and drains the pipes in one poll loop
 * and reaps the child last. A setup step that fails in the child ends in status 127, which the
 * caller sees as an ordinary exit status. The unprivileged variant wraps the command in setpriv
 * and goes through the same runner.
 */
#include "support/subprocess.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// Root passes every permission check; setpriv lets a test drop that.
constexpr char setpriv[] = "/usr/bin/setpriv";

// In the child: put `fd` where `target` is, or die with status 127.
void place(int fd, int target) {
    // _exit, not exit: the forked copy must not run the parent's exit handlers or flush its
    // buffered output a second time.
    if (fd != target && dup2(fd, target) < 0) _exit(127);
}

int open_or_die(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) _exit(127);
    return fd;
}

// A negative limit leaves the inherited one, while 0 is a real limit. Soft and hard limit are set
// alike, so an unprivileged child cannot raise it again.
void limit_or_die(int resource, long long bytes) {
    if (bytes < 0) return;
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(resource, &limit) != 0) _exit(127);
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    RunResult result;
    // A child that ends before reading all of its input must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }

    std::vector<std::string> argv_text;
    argv_text.push_back(options.argv0.empty() ? program : options.argv0);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into argv_text, so it must be complete first: a later push_back could
    // move the strings.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);  // ignored dispositions survive exec
        if (!options.stdin_path.empty()) {
            place(open_or_die(options.stdin_path, O_RDONLY), 0);
        } else {
            place(in_pipe[0], 0);
        }
        // With the read end closed before exec, the first write meets a broken pipe. This choice
        // wins over stdout_path.
        if (options.stdout_closed_pipe) {
            int unread[2];
            if (pipe(unread) != 0) _exit(127);
            close(unread[0]);
            place(unread[1], 1);
            close(unread[1]);
        } else if (!options.stdout_path.empty()) {
            place(open_or_die(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC), 1);
        } else {
            place(out_pipe[1], 1);
        }
        // Descriptor 1 must be in place by now, because merging copies whatever it leads to, a
        // file included.
        if (!options.stderr_path.empty()) {
            place(open_or_die(options.stderr_path, O_WRONLY | O_CREAT | O_TRUNC), 2);
        } else if (options.merge_stderr) {
            place(1, 2);
        } else {
            place(err_pipe[1], 2);
        }
        // A child that kept the write end of its own input pipe would never see the end of its
        // input. Descriptors up to 2 are spared, as they may be the ones just placed.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            if (fd > 2) close(fd);
        }
        // The redirection files are already open, so their relative paths start from the parent's
        // directory; a relative program path starts from the new one.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        limit_or_die(RLIMIT_FSIZE, options.file_size_limit);
        limit_or_die(RLIMIT_AS, options.memory_limit);
        // Closed after the redirections, which would otherwise fill these numbers again.
        for (int fd : options.closed) close(fd);
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    // While the parent held these write ends, its reads would never report the end of the output
    // and the loop below would not finish.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Feed standard input from the same loop that drains the two output
    // pipes, so that a child that writes much before reading cannot block us.
    size_t fed = 0;
    int in_fd = in_pipe[1];
    if (options.stdin_text.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // POLLOUT promises some room, not room for the whole text; a blocking write of the rest
        // could stall the draining of the output.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    int kill_fd = options.kill_when_readable;
    const time_t deadline = time(nullptr) + options.timeout_seconds;
    bool killed = false;
    char chunk[65536];
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        pollfd fds[4];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (kill_fd >= 0) fds[n++] = {kill_fd, POLLIN, 0};
        // Waking each second lets the deadline be checked even when the child is silent. Started
        // at second 100 with a timeout of 120, it is killed once the clock reads 221 or more.
        int ready = poll(fds, static_cast<nfds_t>(n), 1000);
        if (ready < 0 && errno != EINTR) break;
        if (!killed && time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            killed = true;
            if (!options.timeout_expected) {
                ADD_FAILURE() << program << " did not end within " << options.timeout_seconds << " s";
            }
        }
        for (int k = 0; k < n && ready > 0; ++k) {
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == kill_fd) {
                // The child is not reaped before this loop ends, so its
                // process id cannot have passed to another process yet.
                kill(pid, SIGKILL);
                // The descriptor stays readable, so polling it again would make the loop spin. It
                // is the caller's and is not closed here.
                kill_fd = -1;
                continue;
            }
            if (fds[k].fd == in_fd) {
                ssize_t w = write(in_fd, options.stdin_text.data() + fed,
                                  options.stdin_text.size() - fed);
                if (w > 0) fed += static_cast<size_t>(w);
                // A write error, such as EPIPE from a child that stopped reading, drops the rest
                // of the text without failing the test.
                if (w < 0 || fed == options.stdin_text.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t r = read(fds[k].fd, chunk, sizeof chunk);
            if (r > 0) {
                (fds[k].fd == out_fd ? result.out : result.err).append(chunk, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fds[k].fd);
                (fds[k].fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

std::string unprivileged_unavailable() {
    if (geteuid() != 0) return {};
    if (access(setpriv, X_OK) != 0) return "running as root without setpriv to drop privileges";
    return {};
}

RunResult run_unprivileged(const std::string& program, const std::vector<std::string>& args,
                           const RunOptions& options) {
    if (geteuid() != 0) return run(program, args, options);
    namespace fs = std::filesystem;
    // Must outlive the run below, since its destructor deletes the copy being executed.
    ScratchDir bin;
    // mkdtemp gives access to the owner alone, so the other user could not enter the folder
    // without this.
    fs::permissions(bin.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path copy = bin / fs::path(program).filename().string();
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> full = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     copy.string()};
    full.insert(full.end(), args.begin(), args.end());
    return run(setpriv, full, options);
}

}  // namespace test_support
