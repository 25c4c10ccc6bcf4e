#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // A set of many glossaries keeps one temporary file open for each until
    // all are written.
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &files);
    }

    quorlin::tool::Environment env{std::cin, std::cout, std::cerr,
                                   quorlin::tool::ParseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"))};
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
