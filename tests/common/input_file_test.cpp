/*
 * Builds one folder holding a regular file, links, a directory, a FIFO and a socket, then puts the
 * name check and the opening function through the same table. Both must agree on acceptance and
 * give the same message.
 */
#include "common/input_file.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

TEST(InputFile, OnlyARegularFileIsOpenedAndEveryOtherKindIsNamed) {
    ScratchDir dir;
    test_support::write_file(dir / "photo.dng", "II*.");
    fs::create_symlink("photo.dng", dir / "link.dng");
    fs::create_symlink("fifo", dir / "link-to-fifo");
    fs::create_directory(dir / "folder");
    // The link to this name was made earlier and dangled until now; a link stores its target as
    // text.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket").string();
    // The path is copied into a fixed array next, so a long scratch path must stop the test here.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const struct {
        const char* name;
        const char* error;  // "" when accepted
    } cases[] = {
        {"photo.dng", ""},
        {"link.dng", ""},
        {"missing.dng", "No such file or directory"},
        {"folder", "Is a directory"},
        {"fifo", "a pipe or FIFO; a regular file is needed"},
        {"link-to-fifo", "a pipe or FIFO; a regular file is needed"},
        {"socket", "a socket; a regular file is needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        // For folder the message is "cannot read ", the full path, then ": Is a directory"; an
        // accepted name must leave the text empty.
        const std::string expected = *c.error ? "cannot read " + path + ": " + c.error : "";
        std::string error;
        EXPECT_EQ(is_regular_input(path, error), *c.error == '\0');
        EXPECT_EQ(error, expected);
        // A FIFO with no writer would block an ordinary open for ever.
        error.clear();
        const int fd = open_regular_input(path, error);
        EXPECT_EQ(fd >= 0, *c.error == '\0');
        EXPECT_EQ(error, expected);
        if (fd >= 0) {
            char head[4];
            // The four bytes are the whole of photo.dng, so the descriptor is readable and stands
            // at the start.
            EXPECT_EQ(read(fd, head, 4), 4);
            close(fd);
        }
    }
    close(sock);
}

}  // namespace
