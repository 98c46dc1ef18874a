// The console tool through pipes: command lines in, answers out; and the shared-memory
// channel between two runs of it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commandrpcserver.h"
#include "globalobject.h"

namespace {

// Drives the built console binary from the outside. RunShell takes whole command lines and returns
// standard output with the exit code, while the shared-memory test forks the serving run itself
// because it has to stay alive between steps. The pipe test makes this process the console server,
// so the server must be started before the tool's start line can be built from its pid and port.
// ToolPath lets KST_BUILD_DIR override the compiled-in directory.
std::string ToolPath()
{
    const char* dir = getenv("KST_BUILD_DIR");
    return std::string(dir != nullptr ? dir : KST_BUILD_DIR_DEFAULT) + "/kestrion-console";
}

// Runs a shell command line and gives its standard output.
std::string RunShell(const std::string& command, int* status = nullptr)
{
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return "";
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int rc = pclose(p);
    // A shell killed by a signal gives -1, and if popen failed the caller's value is left as it
    // was.
    if (status != nullptr)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace

TEST(ConsoleTool, CommandLinesThroughAPipe)
{
    ZEP_CommandRPC::CCommandRPCServer& server = GetGlobalObject().GetCommandRPCServer();
    ASSERT_EQ(0u, server.Start());
    const std::string startLine =
        "command rpc server process " + std::to_string(getpid()) + " port:" + std::to_string(server.GetPort()) + ".";
    const std::string out = RunShell("printf 'ls\\ncd CCmdSayHi\\nSayHi1 300\\n' | " + ToolPath() + " --line '" + startLine +
                                "' --wait 300");
    server.Stop();
    EXPECT_EQ(0u, out.find("interface list\n{\n\n\tCCmdSayHi\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\n};\n\nenter:CCmdSayHi\n\n")) << out;
    EXPECT_NE(std::string::npos, out.find("::SayHi1 : ")) << out;
    // 300 is 0x12C, and its low eight bits are 0x2C, so the answer shows 44.
    EXPECT_NE(std::string::npos, out.find("] a:44.\n")) << out;
    int status = 0;
    RunShell(ToolPath() + " --line 'no start line here' </dev/null 2>/dev/null", &status);
    EXPECT_EQ(2, status);
}

TEST(ConsoleTool, SharedMemoryServeAndAsk)
{
    const std::string name = "tool" + std::to_string(getpid());
    int toServe[2];
    ASSERT_EQ(0, pipe(toServe));
    int fromServe[2];
    ASSERT_EQ(0, pipe(fromServe));
    pid_t serve = fork();
    if (serve == 0) {
        dup2(toServe[0], 0);
        dup2(fromServe[1], 1);
        // The child must not keep the write end of its own standard input, or it would never see
        // end of file when the test closes its copy.
        close(toServe[1]);
        close(fromServe[0]);
        execl(ToolPath().c_str(), "kestrion-console", "shm-serve", name.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toServe[0]);
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking forever.
    close(fromServe[1]);
    char line[64] = {};
    // Blocks until the server has announced itself, so the asking run cannot start too early. One
    // byte is held back to keep the text terminated.
    ASSERT_GT(read(fromServe[0], line, sizeof line - 1), 0);
    EXPECT_EQ(0, strncmp(line, "serving ", 8)) << line;

    int status = 0;
    EXPECT_EQ("re:hello\n", RunShell(ToolPath() + " shm-ask " + name + " hello", &status));
    EXPECT_EQ(0, status);
    RunShell(ToolPath() + " shm-serve " + name + " </dev/null 2>/dev/null", &status);
    EXPECT_EQ(1, status) << "a second command end is refused";

    close(toServe[1]); // the server ends with its standard input
    int serveStatus = 0;
    waitpid(serve, &serveStatus, 0);
    close(fromServe[0]);
    EXPECT_TRUE(WIFEXITED(serveStatus) && WEXITSTATUS(serveStatus) == 0);
    RunShell(ToolPath() + " shm-ask " + name + " hello 2>/dev/null", &status);
    EXPECT_EQ(1, status) << "nothing is left to join";
    // No shared memory object carrying this user's id and this name may remain.
    EXPECT_EQ("", RunShell("ls /dev/shm | grep 'kst" + std::to_string(geteuid()) + "_" + name + "_' || true"));
}
