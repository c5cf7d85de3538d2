#include "foundation/AppFiles.h"
#include "foundation/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using velmora::test::ReadFile;
using velmora::test::TempDir;
using velmora::test::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct UmaskScope {
    mode_t old;
    explicit UmaskScope(mode_t m) : old(::umask(m)) {}
    ~UmaskScope() { ::umask(old); }
};

// Runs `body` in a child process as the user nobody when this process is root (else as
// this user); returns what the body returned, or -1.
int AsAnotherUser(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace

// The mode of a new file and directory follows the directory it is made in, whatever the
// umask: a set-group-id directory is shared with the group, any other is the owner's.
TEST(AppFiles, NewFilesAndDirectoriesTakeTheModeOfTheirDirectory) {
    struct {
        bool shared;
        FileKind kind;
        mode_t file, dir;
    } cases[] = {
        {false, FileKind::Private, 0600, 0700},
        {false, FileKind::Log, 0640, 0700},
        {true, FileKind::Private, 0660, 02770},
        {true, FileKind::Log, 0660, 02770},
    };
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        UmaskScope umaskScope(mask);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "shared " << c.shared << " log "
                                            << (c.kind == FileKind::Log) << " umask " << mask);
            TempDir t;
            const std::string dir = t / "d";
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
            if (c.shared) {
                ASSERT_EQ(::chmod(dir.c_str(), 02770), 0);
            }
            EXPECT_EQ(NewFileMode(dir, c.kind), c.file);

            const int fd = OpenAppFile(dir + "/opened", O_WRONLY | O_CREAT | O_APPEND, c.kind);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ::close(fd);
            EXPECT_EQ(ModeOf(dir + "/opened"), c.file);

            std::string error;
            ASSERT_TRUE(ReplaceAppFile(dir + "/replaced", "new", NewFileMode(dir, c.kind), error))
                << error;
            EXPECT_EQ(ModeOf(dir + "/replaced"), c.file);

            ASSERT_TRUE(MakeAppDir(dir + "/sub/deeper"));
            EXPECT_EQ(ModeOf(dir + "/sub"), c.dir);
            EXPECT_EQ(ModeOf(dir + "/sub/deeper"), c.dir);
        }
    }
}

TEST(AppFiles, AnExistingFileOfThisUserIsBroughtToItsMode) {
    TempDir t;
    WriteFile(t / "cache", "passwords");
    ASSERT_EQ(::chmod((t / "cache").c_str(), 0644), 0);
    const int fd = OpenAppFile(t / "cache", O_RDWR | O_CREAT, FileKind::Private);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ModeOf(t / "cache"), 0600u);
    EXPECT_EQ(ReadFile(t / "cache"), "passwords");
}

// A link, a FIFO or a directory planted at the path of one of the programs' files is never
// written through, and opening it does not block.
TEST(AppFiles, LinksAndOtherKindsOfFileAreRefused) {
    TempDir t;
    WriteFile(t / "victim", "keep");
    ASSERT_EQ(::symlink((t / "victim").c_str(), (t / "link").c_str()), 0);
    ASSERT_EQ(::symlink((t / "absent").c_str(), (t / "dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((t / "dir").c_str(), 0700), 0);
    struct {
        const char* name;
        int error;
    } cases[] = {{"link", ELOOP}, {"dangling", ELOOP}, {"fifo", EINVAL}, {"dir", EISDIR}};
    for (const auto& c : cases) {
        for (const int flags : {O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT, O_RDONLY}) {
            errno = 0;
            EXPECT_EQ(OpenAppFile(t / c.name, flags, FileKind::Log), -1) << c.name;
            // A FIFO without a reader refuses a writer at once; a directory opens for
            // reading and is refused as no regular file.
            const int expected = c.error == EINVAL && (flags & O_ACCMODE) == O_WRONLY ? ENXIO
                                 : c.error == EISDIR && flags == O_RDONLY             ? EINVAL
                                                                                      : c.error;
            EXPECT_EQ(errno, expected) << c.name << " " << flags;
        }
        std::string bytes;
        EXPECT_FALSE(ReadAppFile(t / c.name, bytes)) << c.name;
    }
    EXPECT_EQ(ReadFile(t / "victim"), "keep");
    EXPECT_FALSE(std::filesystem::exists(t / "absent"));

    // Replacing the file replaces the link itself; nothing is left beside it.
    std::string error;
    ASSERT_TRUE(ReplaceAppFile(t / "link", "new", 0600, error)) << error;
    EXPECT_FALSE(std::filesystem::is_symlink(t / "link"));
    EXPECT_EQ(ReadFile(t / "link"), "new");
    EXPECT_EQ(ReadFile(t / "victim"), "keep");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 5); // victim, link, dangling, fifo, dir
}

// A lock file another user created (an earlier console of another member of the group)
// still gives the lock to the next console; a console holding it still refuses the next.
TEST(AppFiles, TheConsoleLockWorksWithALockFileOfAnotherUser) {
    TempDir t;
    ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
    const std::string lock = t / "VelmoraPro.lock";
    WriteFile(lock, "");
    // Readable, not writable, for the user of the child.
    ASSERT_EQ(::chmod(lock.c_str(), 0444), 0);
    auto acquired = [&] { return AsAnotherUser([&] { return SingleInstance(lock).Acquired() ? 1 : 0; }); };
    EXPECT_EQ(acquired(), 1);

    const int held = ::open(lock.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(acquired(), 0);
    ::close(held);
    EXPECT_EQ(acquired(), 1);
}
