// The crash dump switch, and what a crashing host leaves behind with it on and off.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "crashdump.h"

namespace {

// Runs a copy of crash_helper in throwaway directories and judges it by how it ended, what it
// printed and which report files it left. RunHelper does the fork, the wait and the collecting,
// and hands back an Outcome that must be read before the TempDir objects go out of scope. DumpsIn
// and ReadFile then inspect the reports. The CrashSwitch tests stay in this process instead and
// look only at the installed signal actions, which the fixture saves and puts back.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Matches on the 11-character prefix alone, so badly formed report names are found too and fail
// the later name checks. A directory that cannot be opened gives an empty list.
std::vector<std::string> DumpsIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        if (strncmp(e->d_name, "CorvaneUnit", 11) == 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// A fresh directory, removed with all it holds when the test leaves it.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/kst_crash_XXXXXX";
        const char* dir = mkdtemp(pattern);
        // mkdtemp rewrites the X characters in the local array. On failure the path stays empty,
        // which the tests assert against before using it.
        m_path = dir != nullptr ? dir : "";
    }
    ~TempDir()
    {
        // FTW_DEPTH visits contents before their directory, which remove needs because it deletes
        // only empty directories. FTW_PHYS keeps the walk from following symbolic links, so
        // planted links are removed themselves.
        if (!m_path.empty())
            nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The helper is built beside this test program.
std::string BuildDir()
{
    if (const char* build = std::getenv("KST_BUILD_DIR"))
        return build;
    char self[4096];
    // readlink does not terminate its result, hence the byte held back here and the zero written
    // below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    self[n] = '\0';
    std::string path(self);
    return path.substr(0, path.rfind('/'));
}

// Exactly one ending is filled in: status is -1 unless the program exited, and signal is 0 unless
// a signal killed it. If fork failed, the defaults remain.
struct Outcome {
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Copies the helper into programDir and runs it there, from workDir.
Outcome RunHelper(const std::string& programDir, const std::string& workDir, const char* mode, const char* kind)
{
    Outcome o;
    std::string program = programDir + "/crash_helper";
    {
        // The inner scope closes the copy before it is run, since Linux refuses to execute a file
        // that is still open for writing and would also miss unflushed bytes.
        std::ifstream in(BuildDir() + "/crash_helper", std::ios::binary);
        std::ofstream out(program, std::ios::binary);
        out << in.rdbuf();
    }
    chmod(program.c_str(), 0755);
    std::string outPath = workDir + "/stdout.txt";
    std::string errPath = workDir + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0)
            _exit(90);
        // Crashes here are intended, so the core size limit is set to zero to avoid core files.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        int fdOut = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fdErr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdOut, STDOUT_FILENO);
        dup2(fdErr, STDERR_FILENO);
        // Leave the fatal signals to the program itself, not to a sanitiser.
        setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
                               "detect_leaks=0",
               1);
        setenv("UBSAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0", 1);
        setenv("TSAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0", 1);
        execl(program.c_str(), program.c_str(), mode, kind, static_cast<char*>(nullptr));
        // Reached only when exec fails. 90 and 91 lie outside the helper's own codes and the 128 +
        // signal range, so a setup failure is not mistaken for a crash result.
        _exit(91);
    }
    if (pid < 0)
        return o;
    int status = 0;
    for (int i = 0; i < 3000; ++i) { // at most 30 s
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        // On the last turn a hung helper is killed and then reaped with a blocking wait, so status
        // is valid below and no zombie is left.
        if (i == 2999) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        usleep(10000);
    }
    o.exited = WIFEXITED(status);
    o.status = o.exited ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Read only after the child has ended, so both files are complete.
    o.out = ReadFile(outPath);
    o.err = ReadFile(errPath);
    return o;
}

TEST(CrashDump, CrashingHostLeavesItsReportBesideItsProgram)
{
    struct Case {
        const char* mode;
        const char* kind;
        bool dump;
        int signo;
    } cases[] = {
        {"on", "segv", true, SIGSEGV},
        {"on", "abort", true, SIGABRT},
        {"on", "thread", true, SIGSEGV},
        {"on", "overflow", true, SIGSEGV},
        {"off", "segv", false, SIGSEGV},
        {"onoff", "segv", false, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.kind);
        TempDir programTemp;
        TempDir workTemp;
        const std::string& programDir = programTemp.path();
        const std::string& workDir = workTemp.path();
        ASSERT_FALSE(programDir.empty());
        ASSERT_FALSE(workDir.empty());
        // The two times bracket the run, because the exact second of the crash is not known to the
        // test.
        time_t before = time(nullptr);
        Outcome o = RunHelper(programDir, workDir, c.mode, c.kind);
        time_t after = time(nullptr);
        std::vector<std::string> dumps = DumpsIn(programDir);
        // The two directories differ so that a report written relative to the current directory
        // would show up here.
        EXPECT_TRUE(DumpsIn(workDir).empty()) << "nothing in the working directory";
        if (!c.dump) {
            EXPECT_TRUE(dumps.empty());
            EXPECT_EQ(o.signal, c.signo) << "killed by the signal, the system's own handling";
        } else {
            // Ended as handled: no death by signal, status 128 + signal.
            EXPECT_TRUE(o.exited);
            // On Linux SIGSEGV is 11 and SIGABRT is 6, so the expected codes are 139 and 134.
            EXPECT_EQ(o.status, 128 + c.signo);
            ASSERT_EQ(dumps.size(), 1u);
            const std::string& name = dumps[0];
            // CorvaneUnit_yyyymmdd_hhmmss.dmp
            ASSERT_EQ(name.size(), strlen("CorvaneUnit_20260101_000000.dmp")) << name;
            // The prefix fills positions 0 to 10, the date 12 to 19 and the time 21 to 26, leaving
            // underscores at 11 and 20 and the extension from 27, 31 characters in all.
            for (size_t i : {11u, 20u})
                ASSERT_EQ(name[i], '_') << name;
            for (size_t i = 12; i < 27; ++i) {
                if (i != 20) {
                    ASSERT_TRUE(name[i] >= '0' && name[i] <= '9') << name;
                }
            }
            ASSERT_EQ(name.substr(27), ".dmp");
            // The name is the local time of the crash.
            bool matched = false;
            // Each second in the bracket is formatted and compared, with one more allowed at the
            // end.
            for (time_t t = before; t <= after + 1 && !matched; ++t) {
                struct tm local;
                localtime_r(&t, &local);
                char expected[32];
                strftime(expected, sizeof expected, "%Y%m%d_%H%M%S", &local);
                matched = name.substr(12, 15) == expected;
            }
            EXPECT_TRUE(matched) << name;
            std::string path = programDir + "/" + name;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // The report holds memory maps and registers, so only its owner may read or write it.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            std::string report = ReadFile(path);
            EXPECT_NE(report.find("signal: " + std::to_string(c.signo)), std::string::npos);
            EXPECT_NE(report.find("call stack:"), std::string::npos);
            EXPECT_NE(report.find("registers:"), std::string::npos);
            EXPECT_NE(report.find("maps:"), std::string::npos);
            EXPECT_NE(report.find(programDir + "/crash_helper"), std::string::npos) << "the maps name the program";
            // The helper prints an address only when it faults on its protected page. The abort
            // and overflow cases have none to compare.
            if (c.signo == SIGSEGV && strcmp(c.kind, "overflow") != 0) {
                size_t at = o.out.find("fault address: ");
                ASSERT_NE(at, std::string::npos);
                std::string address = o.out.substr(at, o.out.find('\n', at) - at);
                // The newline is part of the search, so a shorter address cannot match the
                // beginning of a longer one.
                EXPECT_NE(report.find(address + "\n"), std::string::npos) << address;
            }
            EXPECT_NE(o.err.find(path), std::string::npos) << "the file name goes to the debugger output";
        }
    }
}

TEST(CrashDump, NoDumpWhenTheNameWouldPassItsBound)
{
    TempDir temp;
    const std::string& base = temp.path();
    ASSERT_FALSE(base.empty());
    // Two levels of 120 characters keep each name within the usual 255 limit for one component
    // while making the whole path long. The 21-character base gives 21 + 121 + 121 = 263, and the
    // report name with its slash adds 32, making 295 against the bound of 259.
    std::string deep = base + "/" + std::string(120, 'a');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    deep += "/" + std::string(120, 'b');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    ASSERT_GT(deep.size() + strlen("/CorvaneUnit_20260101_000000.dmp"), 259u);
    Outcome o = RunHelper(deep, base, "on", "segv");
    EXPECT_TRUE(DumpsIn(deep).empty());
    // With no report written, the process still dies by the original signal and does not exit with
    // 128 + 11.
    EXPECT_EQ(o.signal, SIGSEGV);
}

// A report name planted beforehand as a symbolic link (every second around the crash,
// and the name without a time) is not followed: the file it points to stays as it was.
TEST(CrashDump, APlantedLinkIsNotFollowed)
{
    TempDir programTemp;
    TempDir workTemp;
    const std::string& programDir = programTemp.path();
    const std::string& workDir = workTemp.path();
    ASSERT_FALSE(programDir.empty());
    ASSERT_FALSE(workDir.empty());
    const std::string victim = workDir + "/victim.txt";
    {
        std::ofstream out(victim);
        out << "keep";
    }
    std::vector<std::string> links = {programDir + "/CorvaneUnit_NoTime.dmp"};
    const time_t now = time(nullptr);
    // Names from two seconds back to forty ahead are planted, 43 in all. That outlasts the 30
    // seconds RunHelper waits, so even a slow crash meets a link.
    for (time_t t = now - 2; t <= now + 40; ++t) {
        struct tm local;
        localtime_r(&t, &local);
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
        links.push_back(programDir + "/CorvaneUnit_" + stamp + ".dmp");
    }
    for (const std::string& link : links)
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0) << link;
    Outcome o = RunHelper(programDir, workDir, "on", "segv");
    // Either ending is accepted, since this test is about the files and not about how the helper
    // finishes.
    EXPECT_TRUE(o.exited || o.signal != 0);
    EXPECT_EQ(ReadFile(victim), "keep") << "the link's target is untouched";
    for (const std::string& link : links) {
        struct stat st;
        // lstat examines the link itself. stat would follow it to the victim and could not show
        // whether the link had been replaced.
        ASSERT_EQ(lstat(link.c_str(), &st), 0) << link;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is still the planted link";
    }
}

// Serves only as a recognisable address to compare; no test here raises the signal.
void EarlierHandler(int) {}

// The signals' actions around the test, put back afterwards.
class CrashSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        sigaction(SIGSEGV, nullptr, &m_segv);
        sigaction(SIGBUS, nullptr, &m_bus);
    }
    void TearDown() override
    {
        // The switch goes off first, because turning it off writes back the handlers it had saved.
        // The fixture's own actions are restored afterwards so that they win. The result is
        // ignored, as a test may already have switched it off.
        ZEP_System::ResetCrashDumpFilter();
        sigaction(SIGSEGV, &m_segv, nullptr);
        sigaction(SIGBUS, &m_bus, nullptr);
    }
    static void Set(int signo, void (*handler)(int))
    {
        struct sigaction a;
        // Zeroing the whole structure leaves the flags empty, so the handler is installed in the
        // one-argument form that IsPlain looks for.
        memset(&a, 0, sizeof a);
        a.sa_handler = handler;
        sigemptyset(&a.sa_mask);
        sigaction(signo, &a, nullptr);
    }
    static bool IsPlain(int signo, void (*handler)(int))
    {
        struct sigaction a;
        sigaction(signo, nullptr, &a);
        // The flag is tested first because the two handler forms may share storage, and sa_handler
        // is meaningful only without SA_SIGINFO.
        return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == handler;
    }

private:
    struct sigaction m_segv;
    struct sigaction m_bus;
};

TEST_F(CrashSwitch, OnTwiceOffTwiceAndTheEarlierHandlersComeBack)
{
    // One signal had a handler of the host's, the other none at all (the default).
    Set(SIGSEGV, EarlierHandler);
    Set(SIGBUS, SIG_DFL);

    EXPECT_EQ(ZEP_System::SetCrashDumpFilter(), 0u);
    EXPECT_FALSE(IsPlain(SIGSEGV, EarlierHandler));
    EXPECT_FALSE(IsPlain(SIGBUS, SIG_DFL));
    // A second switch-on is refused. The checks after the switch-off also prove that it did not
    // overwrite the saved handlers with the dump's own.
    EXPECT_EQ(ZEP_System::SetCrashDumpFilter(), 1u);

    EXPECT_EQ(ZEP_System::ResetCrashDumpFilter(), 0u);
    EXPECT_TRUE(IsPlain(SIGSEGV, EarlierHandler));
    EXPECT_TRUE(IsPlain(SIGBUS, SIG_DFL)) << "no earlier handler still switches off";
    // Switching off when already off reports 1 and has nothing to restore.
    EXPECT_EQ(ZEP_System::ResetCrashDumpFilter(), 1u);

    // Off, then on again, installs anew.
    EXPECT_EQ(ZEP_System::SetCrashDumpFilter(), 0u);
    EXPECT_FALSE(IsPlain(SIGSEGV, EarlierHandler));
    EXPECT_EQ(ZEP_System::ResetCrashDumpFilter(), 0u);
    EXPECT_TRUE(IsPlain(SIGSEGV, EarlierHandler));
}

} // namespace
