// The program as started from the desktop: every start is a program of its own, and it reads
// no command line.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A started program, ended when this goes away.
class Program {
  public:
    explicit Program(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async(
                nullptr, argv.data(), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                         G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &pid_, &error)) {
            ADD_FAILURE() << "cannot start " << args[0] << ": " << error->message;
            g_clear_error(&error);
        }
    }
    ~Program() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50 && running(); ++i) std::this_thread::sleep_for(100ms);
        if (running()) kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() {
        if (exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    GPid pid() const { return pid_; }

  private:
    GPid pid_ = 0;
    bool exited_ = false;
};

// Whether the process shows a window captioned "Nuvra" within 30 s.
bool showsItsWindow(GPid pid) {
    std::string command = "timeout 30 xdotool search --all --sync --onlyvisible --pid " +
                          std::to_string(pid) + " --name '^Nuvra$'";
    gchar* out = nullptr;
    gint status = -1;
    bool ran = g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr);
    std::string windows = out ? out : "";
    g_free(out);
    return ran && g_spawn_check_wait_status(status, nullptr) && !windows.empty();
}

TEST(ProgramTest, EveryStartIsAProgramOfItsOwnAndReadsNoCommandLine) {
    Program first({NUVRA_PROGRAM});
    ASSERT_TRUE(showsItsWindow(first.pid()));
    // Options GLib would act on, and a file name, are all ignored: the window comes as always.
    Program second({NUVRA_PROGRAM, "--help", "--gapplication-service", "list.txt"});
    ASSERT_TRUE(showsItsWindow(second.pid()));
    // Had it handed over to the first over D-Bus, it would have ended by now.
    EXPECT_TRUE(second.running());
    EXPECT_TRUE(first.running());
}

TEST(ProgramTest, ClosingTheWindowEndsTheProgram) {
    Program program({NUVRA_PROGRAM});
    ASSERT_TRUE(showsItsWindow(program.pid()));
    std::string command =
        std::string(NUVRA_SYSTEM_PYTHON " " NUVRA_CLOSE_SCRIPT " ") + std::to_string(program.pid());
    gint status = -1;
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "no close button was pressed";
    for (int i = 0; i < 100 && program.running(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(program.running());
}

}  // namespace
