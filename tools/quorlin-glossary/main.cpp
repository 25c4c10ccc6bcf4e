#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "GlossaryTool.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // Output to a pipe (a dump read by another program) goes in fewer,
    // larger pieces with a larger pipe: each full pipe otherwise waits for
    // the reader to be scheduled. Where the system refuses, nothing changes.
    struct stat out {};
    if (::fstat(1, &out) == 0 && S_ISFIFO(out.st_mode))
        (void)::fcntl(1, F_SETPIPE_SZ, 1 << 20);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    quorlin::tool::Environment env{std::cin, std::cout, std::cerr,
                                   quorlin::tool::ParseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"))};
    const int status = quorlin::tool::Run(args, env);
    std::cout.flush();
    if (!std::cout && status == quorlin::tool::ExitOk) {
        std::cerr << "quorlin-glossary: cannot write to standard output\n";
        return quorlin::tool::ExitFailure;
    }
    return status;
}
