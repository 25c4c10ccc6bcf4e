#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "GlossaryTool.h"

namespace {

// A standard descriptor that is closed gets /dev/null, so that the first
// file the program opens cannot become it (a database read as standard
// input). True when it was closed.
bool Occupy(int fd, int flags)
{
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int opened = ::open("/dev/null", flags | O_CLOEXEC);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool inputClosed = Occupy(0, O_RDONLY);
    Occupy(1, O_WRONLY);
    Occupy(2, O_WRONLY);
    std::ios::sync_with_stdio(false);
    // Output to a pipe (a dump read by another program) goes in fewer,
    // larger pieces with a larger pipe: each full pipe otherwise waits for
    // the reader to be scheduled. Where the system refuses, nothing changes.
    struct stat out {};
    if (::fstat(1, &out) == 0 && S_ISFIFO(out.st_mode))
        (void)::fcntl(1, F_SETPIPE_SZ, 1 << 20);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argc > 0)
        self = std::filesystem::absolute(argv[0], ec);

    quorlin::tool::Environment env{std::cin, std::cout, std::cerr,
                                   quorlin::tool::SettingsFoldersFor(self.parent_path().string())};
    env.inputClosed = inputClosed;
    env.errIsTerminal = ::isatty(2) == 1;
    const int status = quorlin::tool::Run(args, env);
    std::cout.flush();
    if (!std::cout && status == quorlin::tool::ExitOk) {
        if (env.written) {
            // The files are written: a caller that took this for a failure
            // and ran the command again would append the rows twice.
            std::cerr << "quorlin-glossary: warning: cannot write the summary to standard output; the files were written\n";
            return quorlin::tool::ExitOk;
        }
        std::cerr << "quorlin-glossary: cannot write to standard output\n";
        return quorlin::tool::ExitFailure;
    }
    return status;
}
