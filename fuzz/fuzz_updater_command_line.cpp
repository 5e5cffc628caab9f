// The updater's command line: arguments separated by NUL bytes. Parsing either ends the program
// (help with status 0, usage error with status 2 and a message) or gives complete options.
#include "updater/command_line.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace quillet::updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    if (size > 0)
        args.push_back(current);

    std::ostringstream out, err;
    const ParsedCommandLine parsed = parse_command_line(args, out, err);
    if (parsed.options) {
        if (parsed.exit_status != 0 || !err.str().empty())
            std::abort();
    } else if (parsed.exit_status == 0) {
        if (out.str().empty())
            std::abort();
    } else if (parsed.exit_status != USAGE_ERROR_STATUS || err.str().empty()) {
        std::abort();
    }
    return 0;
}
