// The outputs under a hostile or careless hand: links swapped under a run of root's, one file
// under two names, a pipe closed early, a folder that turns read-only or goes away, two signals
// at once, a script that comes slowly, and what a replaced file was. Cases that need another user
// run korvax or an attacker as nobody (setpriv), when the tests run as root.
#include "support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvax::test {
namespace {

constexpr uid_t NOBODY = 65534;
const std::string AS_NOBODY = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
const std::string WITHOUT_TMPFILE =
    std::string("LD_PRELOAD='") + KORVAX_NO_TMPFILE + "' ASAN_OPTIONS=verify_asan_link_order=0 ";

bool root() {
    return geteuid() == 0;
}

// A bash command line in `dir`, not waited for; with "exec" its pid is the program's.
pid_t start_sh(const std::string& dir, const std::string& command) {
    const std::string line = "cd '" + dir + "' && KORVAX='" + KORVAX_BINARY + "' && " + command;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // its helpers (a silent writer) go with it
        // The stop signals as a terminal gives them, whatever the test was started with (in
        // the background, under nohup).
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        execlp("bash", "bash", "-c", line.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// Its exit status once it has ended; one that has not within a minute is killed with what it
// started, so that nothing outlives the test.
int ended(pid_t pid) {
    const int status = end_of(pid, 60);
    if (status < 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// fs.protected_symlinks on (Debian's default) while it lives, then as it was.
struct ProtectedSymlinks {
    const std::string path = "/proc/sys/fs/protected_symlinks";
    std::string before = read_file(path);
    bool set = write("1");
    ~ProtectedSymlinks() {
        if (set) write(before);
    }
    bool write(const std::string& value) {
        std::ofstream f(path);
        f << value;
        f.flush();
        return bool(f);
    }
};

// A world-writable sticky folder (as /tmp is) in a test folder that nobody can reach, beside a
// file only root may read.
struct StickyFolder {
    TempDir dir;
    const std::string ww = dir.path + "/ww", secret = dir.path + "/secret";
    StickyFolder() {
        chmod(dir.path.c_str(), 0755);
        mkdir(ww.c_str(), 0777);
        chmod(ww.c_str(), 01777);
        put(secret, "secret\n");
        chmod(secret.c_str(), 0600);
    }
    // A name of nobody's in the sticky folder: a file, or a link to `to`.
    void nobodys(const std::string& name, const std::string& to = "") {
        const std::string path = ww + "/" + name;
        unlink(path.c_str());
        if (to.empty()) {
            put(path, "old\n");
        } else if (symlink(to.c_str(), path.c_str()) != 0) {
            ADD_FAILURE() << "symlink";
        }
        lchown(path.c_str(), NOBODY, NOBODY);
    }
    bool secret_untouched() const {
        const struct stat st = stat_of(secret);
        return read_file(secret) == "secret\n" && st.st_uid == 0 && (st.st_mode & 0777) == 0600;
    }
};

TEST(OutputsSafety, ALinkTheKernelWouldNotFollowIsRefusedAndAFileSwappedForOneIsNeverWritten) {
    if (!root()) GTEST_SKIP() << "needs root, to be swapped under by another user";
    ProtectedSymlinks protect;
    if (!protect.set) GTEST_SKIP() << "cannot set fs.protected_symlinks";
    StickyFolder f;
    const std::string private_folder = f.dir.path + "/private";
    mkdir(private_folder.c_str(), 0700);
    f.nobodys("link", f.secret);
    f.nobodys("assets", private_folder);
    struct Case {
        std::string args;
    } refused[] = {{"--headless --frames 1 --shot 1:ww/link"},
                   {"--headless --frames 1 --trace ww/link"},
                   {"--dump-assets ww/assets"}};
    for (const Case& c : refused) {
        EXPECT_EQ(sh(f.dir.path, "$KORVAX " + c.args + " 2> err"), 1) << c.args;
        const std::string err = read_file(f.dir.path + "/err");
        EXPECT_NE(err.find("Permission denied"), std::string::npos) << c.args << ": " << err;
        EXPECT_TRUE(f.secret_untouched()) << c.args;
        EXPECT_EQ(names_in(private_folder), std::vector<std::string>{}) << c.args;
    }
    // Nobody swaps a file of theirs with a link to the secret, over and over, while root writes
    // the file: each try with a fresh file, as a file that root has written is not theirs to swap.
    pid_t swapper = start_sh(
        f.ww, "exec " + AS_NOBODY +
                  "/usr/bin/python3 -c 'import ctypes, os\n"
                  "swap = ctypes.CDLL(None).renameat2\nhere = os.open(\".\", os.O_RDONLY)\n"
                  "while True: swap(here, b\"shot.png\", here, b\"link\", 2)'");
    int written = 0;
    for (int i = 0; i < 500 && f.secret_untouched(); ++i) {
        f.nobodys("shot.png");
        f.nobodys("link", f.secret);
        written +=
            sh(f.dir.path, "$KORVAX --headless --frames 1 --shot 1:ww/shot.png 2>/dev/null") == 0;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_TRUE(f.secret_untouched()) << "the root-only file was written through the link";
    EXPECT_GT(written, 0) << "no try wrote the shot at all";
    EXPECT_EQ(names_in(f.dir.path), (std::vector<std::string>{"err", "private", "secret", "ww"}));
}

TEST(OutputsSafety, OneFileUnderTwoNamesIsAUsageErrorAndNothingChanges) {
    const std::string RUN = "$KORVAX --headless --seed 5 --frames 5 ";
    struct Case {
        std::string command, says;
    } cases[] = {
        {RUN + "--trace - --record /dev/stdout > same", "--trace '-' and --record '/dev/stdout'"},
        {RUN + "--trace - --shot 3:same > same", "--trace '-' and --shot 'same'"},
        {RUN + "--input - --trace in.txt < in.txt", "--trace 'in.txt'"},
        {RUN + "--input in.txt --planes 2:hard.txt", "--input 'in.txt' and --planes 'hard.txt'"},
        {RUN + "--trace - --results", "--results (standard output) and --trace '-'"},
        {RUN + "--trace /proc/self/fd/1 --results | cat; exit ${PIPESTATUS[0]}",
         "--results (standard output) and --trace '/proc/self/fd/1'"},
        {RUN + "--trace same --results > same", "--trace 'same'"},
        {RUN + "--trace new --record ./new", "name the same file"},
        {RUN + "--trace link --record new", "name the same file"},
    };
    for (const Case& c : cases) {
        TempDir d;
        put(d.path + "/in.txt", "1 key TAB\n");
        put(d.path + "/same", "as it was\n");
        link((d.path + "/in.txt").c_str(), (d.path + "/hard.txt").c_str());
        symlink("new", (d.path + "/link").c_str());
        EXPECT_EQ(sh(d.path, "{ " + c.command + "; } 2> err"), 2) << c.command;
        const std::string err = read_file(d.path + "/err");
        EXPECT_NE(err.find(c.says), std::string::npos) << c.command << ": " << err;
        EXPECT_EQ(read_file(d.path + "/in.txt"), "1 key TAB\n") << c.command;
        if (c.command.find("> same") == std::string::npos) {
            EXPECT_EQ(read_file(d.path + "/same"), "as it was\n") << c.command;
        }
        EXPECT_EQ(all_names_in(d.path),
                  (std::vector<std::string>{"err", "hard.txt", "in.txt", "link", "same"}))
            << c.command;
    }
    // A name for an open descriptor is written through it: >> appends, as with '-'.
    TempDir d;
    ASSERT_EQ(sh(d.path, RUN + "--trace - > plain.jsonl"), 0);
    const std::string trace = read_file(d.path + "/plain.jsonl");
    ASSERT_FALSE(trace.empty());
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/3", "-"}) {
        put(d.path + "/log.txt", "earlier\n");
        EXPECT_EQ(sh(d.path, RUN + "--trace " + name + " >> log.txt 3>&1"), 0) << name;
        EXPECT_TRUE(read_file(d.path + "/log.txt") == "earlier\n" + trace) << name;
    }
    EXPECT_EQ(all_names_in(d.path), (std::vector<std::string>{"log.txt", "plain.jsonl"}));
}

TEST(OutputsSafety, AClosedPipeIsAWriteThatFailsAndLeavesNothing) {
    for (const std::string& way : {std::string(), WITHOUT_TMPFILE}) {
        TempDir d;
        EXPECT_EQ(sh(d.path, way + "$KORVAX --headless --seed 5 --frames 3000 --record r.gif "
                                   "--trace - 2> err | head -c 100 > /dev/null; "
                                   "exit ${PIPESTATUS[0]}"),
                  1)
            << way;
        const std::string err = read_file(d.path + "/err");
        EXPECT_NE(err.find("cannot write '-': Broken pipe"), std::string::npos) << way << err;
        EXPECT_EQ(all_names_in(d.path), std::vector<std::string>{"err"}) << way;
    }
}

TEST(OutputsSafety, AFolderThatTurnsReadOnlyOrGoesLeavesEveryEarlierOutputAsItWas) {
    if (!root()) GTEST_SKIP() << "needs root, to run korvax as a user a read-only folder stops";
    struct Case {
        std::string outputs, take_away, says;
    } cases[] = {
        {"--trace A/t.jsonl --record A/r.gif --shot 100:B/s.png", "rm -rf B", "'B/s.png'"},
        {"--trace B/t.jsonl --record A/r.gif --shot 100:A/s.png", "rm -rf B", "'B/t.jsonl'"},
        {"--trace A/t.jsonl --record B/r.gif --shot 100:A/s.png", "chmod a-w B", "'B/r.gif'"},
    };
    for (const Case& c : cases) {
        for (const std::string& way : {std::string(), WITHOUT_TMPFILE}) {
            TempDir d;
            chmod(d.path.c_str(), 0755);
            for (const char* folder : {"/A", "/B"}) {
                mkdir((d.path + folder).c_str(), 0755);
                chown((d.path + folder).c_str(), NOBODY, NOBODY);
            }
            for (const char* name : {"/A/t.jsonl", "/A/r.gif", "/A/s.png"}) {
                put(d.path + name, std::string("earlier ") + name + "\n");
                chown((d.path + name).c_str(), NOBODY, NOBODY);
            }
            const pid_t pid = start_sh(d.path, way + "exec " + AS_NOBODY +
                                                   "$KORVAX --headless --seed 5 --frames "
                                                   "1000000000 " +
                                                   c.outputs + " 2> err");
            wait_for_the_trace_past(pid, 100); // the shot is taken, waiting to go in place
            sh(d.path, c.take_away);
            kill(pid, SIGINT);
            EXPECT_EQ(ended(pid), 1) << c.outputs << way;
            const std::string err = read_file(d.path + "/err");
            EXPECT_NE(err.find("cannot write " + c.says), std::string::npos) << c.outputs << err;
            EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
            for (const char* name : {"/A/t.jsonl", "/A/r.gif", "/A/s.png"})
                EXPECT_EQ(read_file(d.path + name), std::string("earlier ") + name + "\n")
                    << c.outputs << way;
            EXPECT_EQ(all_names_in(d.path + "/A"),
                      (std::vector<std::string>{"r.gif", "s.png", "t.jsonl"}))
                << c.outputs << way;
            // A temporary file with a name (where files of no name cannot be made) cannot be
            // removed from a read-only folder: it is named.
            const std::vector<std::string> left = all_names_in(d.path + "/B");
            if (!way.empty() && c.take_away[0] == 'c' && left.size() == 1) {
                EXPECT_NE(err.find("cannot remove '" + left[0] + "'"), std::string::npos) << err;
            } else {
                EXPECT_EQ(left, std::vector<std::string>{}) << c.outputs << way;
            }
        }
    }
}

TEST(OutputsSafety, ASecondSignalEndsTheRunAtOnceAndLeavesNoTemporaryFile) {
    const std::string RUN = "$KORVAX --headless --seed 5 --frames 1000000000 --trace t.jsonl "
                            "--record r.gif 2> err";
    struct Case {
        int first, second;
        int apart_us; // two of a kind sent at once would arrive as one
    } cases[] = {{SIGINT, SIGTERM, 0}, {SIGINT, SIGINT, 10000}, {SIGHUP, SIGTERM, 0}};
    for (const Case& c : cases)
        for (const std::string& way : {std::string(), WITHOUT_TMPFILE}) {
            TempDir d;
            const pid_t pid = start_sh(d.path, way + "exec " + RUN);
            wait_for_the_run(pid);
            usleep(200000);
            kill(pid, c.first);
            usleep(c.apart_us);
            kill(pid, c.second);
            const int status = ended(pid);
            const std::string err = read_file(d.path + "/err");
            if (err.find("korvax: stopped by SIG") != std::string::npos) {
                // The first signal's stop was through before the second came: meant where they
                // are sent apart, and possible for two at once when this process is kept off the
                // processor between the two kill() calls.
                EXPECT_EQ(all_names_in(d.path),
                          (std::vector<std::string>{"err", "r.gif", "t.jsonl"}));
                continue;
            }
            // Two kinds sent at once come in the kernel's order: either may be the second.
            EXPECT_TRUE(status == 128 + c.second || status == 128 + c.first) << status << err;
            EXPECT_NE(err.find("korvax: stopped at once by a second SIG"), std::string::npos)
                << err;
            EXPECT_EQ(all_names_in(d.path), std::vector<std::string>{"err"}) << way << err;
        }
    // timeout(1) signals the program, then its process group.
    TempDir d;
    sh(d.path, WITHOUT_TMPFILE + "timeout -s INT 0.5 " + RUN);
    const std::vector<std::string> left = all_names_in(d.path);
    EXPECT_TRUE(left == std::vector<std::string>{"err"} ||
                left == (std::vector<std::string>{"err", "r.gif", "t.jsonl"}))
        << left.size() << " names, the last " << left.back();
}

TEST(OutputsSafety, ASignalBeforeTheRunBeganSaysSoWhileAScriptOrAReaderIsAwaited) {
    struct Case {
        std::string command;
    } cases[] = {
        {"mkfifo in.fifo && { sleep 60 > in.fifo & } && exec $KORVAX --headless --input in.fifo "
         "--trace t.jsonl 2> err"},
        {"exec $KORVAX --headless --input - --trace t.jsonl 2> err < <(sleep 60)"},
        {"mkfifo out.fifo && exec $KORVAX --headless --trace out.fifo 2> err"},
    };
    for (const Case& c : cases) {
        TempDir d;
        const pid_t pid = start_sh(d.path, c.command);
        usleep(300000); // long enough to be reading or opening
        kill(pid, SIGTERM);
        EXPECT_EQ(ended(pid), 128 + SIGTERM) << c.command;
        EXPECT_EQ(read_file(d.path + "/err"), "korvax: stopped by SIGTERM before the run began\n")
            << c.command;
        kill(-pid, SIGKILL);
    }
}

TEST(OutputsSafety, AReplacedFileKeepsItsModeAndOwnerAndAnyLengthOfNameWorks) {
    TempDir d;
    chmod(d.path.c_str(), 0755);
    put(d.path + "/keep.png", "old\n");
    chmod((d.path + "/keep.png").c_str(), 0600);
    if (root()) chown((d.path + "/keep.png").c_str(), NOBODY, NOBODY + 1);
    link((d.path + "/keep.png").c_str(), (d.path + "/other.png").c_str());
    put(d.path + "/group.jsonl", "old\n");
    chmod((d.path + "/group.jsonl").c_str(), 0640);
    const std::string long_name(250, 'n');
    ASSERT_EQ(sh(d.path, "umask 022 && $KORVAX --headless --frames 3 --shot 1:keep.png "
                         "--trace group.jsonl --planes 2:" +
                             long_name),
              0);
    const struct stat png = stat_of(d.path + "/keep.png");
    EXPECT_EQ(png.st_mode & 07777, 0600u);
    if (root()) {
        EXPECT_EQ(png.st_uid, NOBODY);
        EXPECT_EQ(png.st_gid, NOBODY + 1);
    }
    EXPECT_EQ(read_file(d.path + "/keep.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_file(d.path + "/other.png"), "old\n") << "the other link keeps the old file";
    EXPECT_EQ(stat_of(d.path + "/group.jsonl").st_mode & 07777, 0640u);
    EXPECT_EQ(stat_of(d.path + "/" + long_name).st_size, 4 * 32000);
    EXPECT_EQ(stat_of(d.path + "/" + long_name).st_mode & 07777, 0644u) << "a new file: umask";
}

TEST(OutputsSafety, MoreShotsThanTheUsualLimitOfOpenFilesAllGoInPlace) {
    // Each shot taken waits, open and without a name, for the run's end.
    TempDir d;
    std::string shots;
    for (int n = 1; n <= 100; ++n)
        shots += " --shot " + std::to_string(n) + ":s/" + std::to_string(n);
    ASSERT_EQ(sh(d.path, "mkdir s && ulimit -Sn 64 && $KORVAX --headless --frames 100" + shots +
                             " 2> err"),
              0)
        << read_file(d.path + "/err");
    EXPECT_EQ(all_names_in(d.path + "/s").size(), 100u);
}

} // namespace
} // namespace korvax::test
