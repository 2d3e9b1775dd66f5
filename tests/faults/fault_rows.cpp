/*
 * Builds a scratch folder for a table row, runs a program there under one arranged failure, and
 * compares what is left with what the row expects: exit status, signal, both output streams, file
 * contents, device nodes, FIFO traffic and stray names. run_rows hands its rows to run_row, which
 * fills the folder, starts the far end of a FIFO on a thread, runs the command and joins that
 * thread before checking anything. kill_during_write keeps the same record of known names but
 * repeats its run for four kill moments. The fixture around the tests compares a list of system
 * paths before and after, so that a run which replaces a device is noticed.
 */
#include "faults/fault_rows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace faults {

namespace {

// The far end of a row's FIFO, run beside the program.  Every open is made
// without blocking and retried until the program has opened its own end,
// so that a program that never does cannot hang the test.
struct FifoEnd {
    std::thread thread;
    // Appended to by the thread and read after the join in finish(), so it needs no lock.
    std::string received;

    FifoEnd(Fifo role, const fs::path& path, const std::string& input) {
        // With these two roles no thread starts: the FIFO of a never_opened row has nobody at its
        // far end, and finish() returns an empty string at once.
        if (role == Fifo::none || role == Fifo::never_opened) return;
        thread = std::thread([this, role, path, input] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const bool writes = role == Fifo::feeds_input;
            for (;;) {
                // Opening a FIFO for writing without blocking fails while it has no reader, so the
                // feeding role comes back here about every 5 ms until the program opens its end or
                // ten seconds have passed.
                int fd = ::open(path.c_str(), (writes ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
                if (fd >= 0 && !writes) {
                    // A reader's open never waits: a read tells whether the
                    // program holds the other end yet (EAGAIN) or not (0).
                    char c;
                    if (::read(fd, &c, 1) == 0) {
                        ::close(fd);
                        fd = -1;
                    } else if (role == Fifo::leaves_output) {
                        ::close(fd);
                        // The program holds the write end by now. With the sole reader closed, its
                        // next write meets a broken pipe, which is what a leaves_output row is
                        // after.
                        return;
                    }
                }
                if (fd >= 0) {
                    // Clears O_NONBLOCK now that both ends are open. Otherwise a read that finds
                    // the pipe empty for a moment would return -1 and end the loop below before
                    // the program had finished writing.
                    fcntl(fd, F_SETFL, 0);
                    if (writes) {
                        for (std::size_t done = 0; done < input.size();) {
                            // write may take fewer bytes than it was offered, so done moves on by
                            // what it returned and the next turn sends the rest.
                            const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
                            if (n <= 0) break;
                            done += static_cast<std::size_t>(n);
                        }
                    } else {
                        char chunk[4096];
                        // A read returns 0 once the last writer has closed, so the whole output is
                        // gathered without knowing its length.
                        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
                            received.append(chunk, static_cast<std::size_t>(n));
                        }
                    }
                    ::close(fd);
                    return;
                }
                if (std::chrono::steady_clock::now() > deadline) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // What came through the pipe, once the far end is done.
    std::string finish() {
        if (thread.joinable()) thread.join();
        return received;
    }
    // Destroying a std::thread that is still joinable ends the process, so the join is repeated
    // here for the case that finish() was not reached. After an earlier finish() the joinable test
    // makes this a no-op.
    ~FifoEnd() { finish(); }
};

dev_t numbers_of(Device device) { return device == Device::full ? makedev(1, 7) : makedev(1, 3); }

const char* name_of(Device device) { return device == Device::full ? "c 1 7" : "c 1 3"; }

constexpr mode_t node_mode = 0666;

// mknod's mode is cut down by the umask, so chmod sets it again to exactly 0666, the value
// expect_node_kept compares with. On failure errno is left for the caller's message.
bool make_node(const fs::path& path, Device device) {
    return ::mknod(path.c_str(), S_IFCHR | node_mode, numbers_of(device)) == 0 &&
           ::chmod(path.c_str(), node_mode) == 0;
}

void expect_node_kept(const fs::path& path, Device device) {
    // lstat, not stat: a symbolic link put in the node's place must be seen as a link, not as the
    // device it points to.
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path << " is gone";
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << path << " is no longer a character device";
    EXPECT_EQ(st.st_rdev, numbers_of(device)) << path << " is no longer " << name_of(device);
    EXPECT_EQ(st.st_mode & 07777, node_mode) << path;
}

void write_in(const ScratchDir& dir, const File& f) {
    fs::create_directories((dir / f.name).parent_path());
    write_file(dir / f.name, f.content);
}

// GNU time reports the peak resident memory of the program it starts.  A
// child forked straight from the test would count the test's own pages,
// which it holds until its exec, in its peak.
const char* const time_exe = "/usr/bin/time";

// The names a row accounts for, and every folder above them up to the
// row's folder: anything else found there was left behind by the run.
struct Known {
    std::set<fs::path> paths;
    void add(const std::string& name) {
        // "out/page.html" adds itself and then "out", and stops at the empty parent. Names must be
        // relative, because the parent of "/" is "/" again and the loop would not end.
        for (fs::path p = name; !p.empty(); p = p.parent_path()) paths.insert(p.lexically_normal());
    }
    bool has(const fs::path& relative) const { return paths.count(relative.lexically_normal()) > 0; }
};

// Every entry under the row's folder that is not known, walked without
// following links.
std::vector<std::string> unknown_entries(const ScratchDir& dir, const Known& known) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
        const fs::path relative = fs::relative(entry.path(), dir.path);
        if (!known.has(relative)) left.push_back(relative.string());
    }
    return left;
}

}  // namespace

void FaultTest::SetUp() {
    // A path missing here is marked absent, and TearDown passes over it.
    for (Entry& e : entries_) e.present = ::lstat(e.path, &e.before) == 0;
}

void FaultTest::TearDown() {
    for (const Entry& e : entries_) {
        if (!e.present) continue;
        struct stat now;
        ASSERT_EQ(::lstat(e.path, &now), 0) << e.path << " is gone";
        EXPECT_EQ(now.st_mode, e.before.st_mode) << e.path << ": its type or mode changed";
        EXPECT_EQ(now.st_rdev, e.before.st_rdev) << e.path << ": its device numbers changed";
    }
}

RunOptions closed(int fd) {
    RunOptions o;
    o.closed = {fd};
    return o;
}

RunOptions size_limit(long long bytes) {
    RunOptions o;
    o.file_size_limit = bytes;
    return o;
}

RunOptions closed_pipe() {
    RunOptions o;
    o.stdout_closed_pipe = true;
    return o;
}

RunOptions timeout(int seconds) {
    RunOptions o;
    o.timeout_seconds = seconds;
    return o;
}

// Returns an empty string if nodes can be made, else the reason. Making a real node tests the
// permission itself, which a check of the user id would not settle.
std::string mknod_unavailable() {
    ScratchDir dir;
    if (make_node(dir / "probe", Device::null)) return {};
    return std::string("making device nodes is not permitted here (CAP_MKNOD): ") + std::strerror(errno);
}

void run_rows(const std::vector<Row>& rows) {
    // A failed ASSERT in run_row leaves that function alone, so the rows after it still run.
    for (const Row& row : rows) run_row(row);
}

void run_row(const Row& row) {
    SCOPED_TRACE(row.what);
    if (!row.nodes.empty()) {
        const std::string why = mknod_unavailable();
        if (!why.empty()) {
            std::printf("skipped \"%s\": %s\n", row.what, why.c_str());
            // A plain return passes over this one row; the others still count towards the test's
            // result.
            return;
        }
    }
    ScratchDir dir;
    Known known;
    for (const File& f : row.inputs) {
        write_in(dir, f);
        known.add(f.name);
    }
    for (const File& f : row.outputs) {
        // The folder is made but not the file: creating that is the program's part, and a missing
        // one shows up in the comparison after the run.
        fs::create_directories((dir / f.name).parent_path());
        known.add(f.name);
    }
    if (!row.cwd.empty()) {
        fs::create_directories(dir / row.cwd);
        known.add(row.cwd);
    }
    for (const Node& node : row.nodes) {
        fs::create_directories((dir / node.name).parent_path());
        ASSERT_TRUE(make_node(dir / node.name, node.device)) << node.name << ": " << std::strerror(errno);
        known.add(node.name);
    }
    if (row.fifo != Fifo::none) {
        ASSERT_EQ(mkfifo((dir / row.fifo_name).c_str(), 0600), 0);
        known.add(row.fifo_name);
    }
    // Started before the program, because the run below holds this thread until it is over, and a
    // program that opens a FIFO in blocking mode waits for the other end.
    FifoEnd end(row.fifo, dir / row.fifo_name, row.fifo_input);

    // The memory measurement lives in a folder of its own, outside the row's.
    ScratchDir measure;
    const fs::path peak = measure / "peak";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers reserve terabytes of address space and keep shadow
    // memory: their builds are held to their bounds by unit tests instead.
    const bool measured = false;
#else
    const bool measured = row.bounded_memory && access(time_exe, X_OK) == 0;
    if (row.bounded_memory && !measured) {
        std::printf("peak memory not measured: %s is missing (package time)\n", time_exe);
    }
#endif
    std::vector<std::string> command = {row.program};
    command.insert(command.end(), row.args.begin(), row.args.end());
    // The -q keeps time from putting a line about a nonzero exit status ahead of the number, which
    // std::stol could not parse.
    if (measured) command.insert(command.begin(), {time_exe, "-q", "-f", "%M", "-o", peak.string()});
    // For {"blurmap", "0.1"} the shell sees $0 as blurmap and $@ as 0.1. exec puts the command in
    // the shell's place, so the status and signal seen are not the shell's. This goes in front of
    // time when both apply.
    if (row.stdout_full) command.insert(command.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"});
    RunOptions options = row.options;
    options.cwd = dir / row.cwd;
    const RunResult r = test_support::run(command[0], {command.begin() + 1, command.end()}, options);
    const std::string received = end.finish();

    EXPECT_EQ(r.status, row.status);
    // A row's status of -1 stands for a run ended by SIGKILL; with other values a signal is a
    // failure.
    EXPECT_EQ(r.signal, row.status == -1 ? SIGKILL : 0);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    // Inputs must survive unchanged, so a file that the run is meant to rewrite belongs in outputs
    // instead.
    for (const File& f : row.inputs) EXPECT_EQ(read_file(dir / f.name), f.content) << f.name;
    for (const File& f : row.outputs) EXPECT_EQ(read_file(dir / f.name), f.content) << f.name;
    for (const Node& node : row.nodes) expect_node_kept(dir / node.name, node.device);
    EXPECT_EQ(received, row.fifo_received);
    for (const std::string& name : unknown_entries(dir, known)) ADD_FAILURE() << "unexpected file " << name;
    if (measured) {
        // The limit is 16 * 1024 = 16384 kilobytes, or 16 MiB.
        EXPECT_LT(std::stol(read_file(peak)), 16 * 1024) << "peak resident kilobytes";
    }
}

namespace {

enum class Moment { first_entry, first_write, after_1ms, after_5ms };

const char* name_of(Moment m) {
    switch (m) {
        case Moment::first_entry: return "killed as its first file appears or changes";
        case Moment::first_write: return "killed at its first write";
        case Moment::after_1ms: return "killed after 1 ms";
        case Moment::after_5ms: return "killed after 5 ms";
    }
    return "";
}

// A descriptor that becomes readable at the moment: an inotify watch on
// the output's folder, or a timer.
int moment_descriptor(Moment m, const fs::path& folder) {
    if (m == Moment::after_1ms || m == Moment::after_5ms) {
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        itimerspec when{};
        when.it_value.tv_nsec = m == Moment::after_1ms ? 1000000 : 5000000;
        // The clock starts here, before the program does, so the 1 or 5 ms include the time taken
        // to start it. The zero interval makes the timer fire once.
        timerfd_settime(fd, 0, &when, nullptr);
        return fd;
    }
    const int fd = inotify_init1(IN_CLOEXEC);
    // first_entry also listens for IN_MODIFY, so that a program writing straight into the existing
    // file, without creating one, is caught too. The watch covers the folder's direct entries, not
    // those of its subfolders.
    const uint32_t events = m == Moment::first_entry ? IN_CREATE | IN_MODIFY : IN_MODIFY;
    inotify_add_watch(fd, folder.c_str(), events);
    return fd;
}

}  // namespace

void kill_during_write(const KilledWrite& run) {
    SCOPED_TRACE(run.what);
    const std::string base = fs::path(run.output).filename().string();
    for (Moment m : {Moment::first_entry, Moment::first_write, Moment::after_1ms, Moment::after_5ms}) {
        SCOPED_TRACE(name_of(m));
        ScratchDir dir;
        Known known;
        for (const File& f : run.inputs) {
            write_in(dir, f);
            known.add(f.name);
        }
        write_in(dir, {run.output, run.earlier});
        known.add(run.output);
        if (!run.cwd.empty()) {
            fs::create_directories(dir / run.cwd);
            known.add(run.cwd);
        }
        const fs::path folder = (dir / run.output).parent_path();
        RunOptions options;
        options.cwd = dir / run.cwd;
        // Made after the inputs and the earlier output are written; a watch set sooner would have
        // their events queued and be readable before the program had done anything.
        options.kill_when_readable = moment_descriptor(m, folder);
        const RunResult r = test_support::run(run.program, run.args, options);
        ::close(options.kill_when_readable);
        // A run may end before the kill comes: then it must have succeeded.
        EXPECT_TRUE(r.signal == SIGKILL || (r.signal == 0 && r.status == 0))
            << "status " << r.status << ", signal " << r.signal << ", " << r.err;
        const std::string now = read_file(dir / run.output);
        EXPECT_TRUE(now == run.earlier || now == run.whole)
            << run.output << " holds " << now.size() << " bytes, neither the earlier "
            << run.earlier.size() << " nor the whole " << run.whole.size();
        for (const std::string& name : unknown_entries(dir, known)) {
            const fs::path left = name;
            const std::string file = left.filename().string();
            // A killed run may leave a partial file, but directly beside its output and under one
            // of two prefixes. For out/page.html, "out/page.html.partial-7" passes and
            // "run/page.html.partial-7" does not.
            const bool temporary = (dir.path / left).parent_path().lexically_normal() == folder.lexically_normal() &&
                                   (file.rfind(base + ".partial-", 0) == 0 || file.rfind(".partial-", 0) == 0);
            EXPECT_TRUE(temporary) << "unexpected file " << name;
        }
    }
}

EarlierFiles::EarlierFiles(const ScratchDir& d, std::vector<std::string> n)
    : dir(d), names(std::move(n)), when(fs::file_time_type::clock::now() - std::chrono::hours(48)) {
    for (const std::string& name : names) {
        write_file(dir / name, "earlier " + name + "\n");
        fs::last_write_time(dir / name, when);
    }
}

void EarlierFiles::expect_untouched() const {
    for (const std::string& name : names) {
        EXPECT_EQ(read_file(dir / name), "earlier " + name + "\n") << name;
        EXPECT_EQ(fs::last_write_time(dir / name), when) << name;
    }
}

bool Immutable::set(const fs::path& file) {
    // Recorded before chattr runs, so the destructor tries to clear the attribute even if setting
    // it reported a failure. An immutable file cannot be deleted: this object must go before the
    // scratch folder that holds the file, and so be declared after it.
    files.push_back(file);
    return std::system(("chattr +i '" + file.string() + "'").c_str()) == 0;
}

Immutable::~Immutable() {
    for (const fs::path& f : files) std::system(("chattr -i '" + f.string() + "' 2>/dev/null").c_str());
}

std::string immutable_unavailable(const ScratchDir& dir) {
    if (geteuid() != 0) return "setting the immutable attribute needs root";
    // The probe lies in the folder the test will use, since support for the attribute depends on
    // the file system.
    const fs::path probe = dir / "probe";
    write_file(probe, "");
    const std::string on = "chattr +i '" + probe.string() + "' 2>/dev/null";
    if (std::system(on.c_str()) != 0) return "the file system of " + dir.path.string() + " has no chattr";
    // Cleared first, because fs::remove would throw on a file that is still immutable.
    std::system(("chattr -i '" + probe.string() + "'").c_str());
    fs::remove(probe);
    return {};
}

}  // namespace faults
