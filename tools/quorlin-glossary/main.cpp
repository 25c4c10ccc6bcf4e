#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "GlossaryTool.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argc > 0)
        self = std::filesystem::absolute(argv[0], ec);

    quorlin::tool::Environment env{std::cin, std::cout, std::cerr,
                                   quorlin::tool::SettingsFoldersFor(self.parent_path().string())};
    const int status = quorlin::tool::Run(args, env);
    std::cout.flush();
    if (!std::cout && status == quorlin::tool::ExitOk) {
        std::cerr << "quorlin-glossary: cannot write to standard output\n";
        return quorlin::tool::ExitFailure;
    }
    return status;
}
