#include "main/cli.hpp"

#include <cstdio>

namespace kx {

int cli_main(const std::vector<std::string>& argv) {
    (void)argv;
    std::fputs("korvane: command line not built yet\n", stderr);
    return 2;
}

}  // namespace kx
