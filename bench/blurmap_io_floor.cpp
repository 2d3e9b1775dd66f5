// The file work of a blurmap run and nothing else: reads lenses.txt, then
// creates (or empties), fills and closes the seven output files in their
// order, each with as many bytes as an earlier run left in it, and prints
// a summary line.  What no evaluation, however fast, can take off a run.
//
//   blurmap_io_floor       (in a folder where blurmap has run)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* names[] = {"Fnumbers.dat", "id.dat",   "bokeh.dat", "apert.dat",
                                 "dist.dat",     "best.dat", "labels.dat"};
constexpr int Nfiles = sizeof names / sizeof names[0];

// Blanks, written over and over: the size of the blocks in which blurmap
// sends its files.
char blanks[64 * 1024];

}  // namespace

int main() {
    char lenses[65536];
    int in = open("lenses.txt", O_RDONLY);
    if (in < 0) {
        std::perror("lenses.txt");
        return 1;
    }
    while (read(in, lenses, sizeof lenses) > 0) {
    }
    close(in);
    off_t sizes[Nfiles];
    for (int f = 0; f < Nfiles; ++f) {
        struct stat st;
        if (stat(names[f], &st) != 0) {
            std::perror(names[f]);
            return 1;
        }
        sizes[f] = st.st_size;
    }
    std::memset(blanks, ' ', sizeof blanks);
    for (int f = 0; f < Nfiles; ++f) {
        int fd = open(names[f], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0;
        for (auto left = static_cast<size_t>(sizes[f]); ok && left > 0;) {
            size_t size = left < sizeof blanks ? left : sizeof blanks;
            ok = write(fd, blanks, size) == static_cast<ssize_t>(size);
            left -= size;
        }
        if (!ok || close(fd) != 0) {
            std::perror(names[f]);
            return 1;
        }
    }
    std::printf("\n  The best bokeh advantage =  1.979 for the lens Lens (f=200) at L= 0.162, S= 100.0\n\n");
    return 0;
}
