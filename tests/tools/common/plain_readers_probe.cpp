// Calls one plain reader of the tools and prints what it returned:
//   plain_readers_probe real|int|real_fulldom|int_fulldom FILE VAR IX JX
//   plain_readers_probe fulldom_dim|geo_dim|geo_dim_reporting FILE
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/plain_readers.hpp"

// Turns one command line into one reader call and prints the result for a test to compare. Too few
// arguments give status 64; a reader that fails ends the process itself, so nothing is checked
// after the calls and the printing is reached only on success.
int main(int argc, char **argv) {
    namespace p = tools_common::plain;
    if (argc < 3)
        return 64;
    const std::string mode = argv[1], file = argv[2];
    if (mode == "fulldom_dim" || mode == "geo_dim" || mode == "geo_dim_reporting") {
        // Sizes of -1 would show up in the output if a query returned without setting them.
        int a = -1, b = -1;
        if (mode == "fulldom_dim")
            p::get_fulldom_dimension(file, a, b, p::OpenReport::routing_grid);
        else
            p::get_geo_dimension(
                file, a, b, mode == "geo_dim" ? p::OpenReport::quiet : p::OpenReport::land_grid);
        std::cout << a << ' ' << b << '\n';
        return 0;
    }
    if (argc < 6)
        return 64;
    const int ix = std::stoi(argv[4]), jx = std::stoi(argv[5]);
    std::vector<float> r(static_cast<std::size_t>(ix * jx));
    std::vector<int> n(r.size());
    if (mode == "real")
        p::get2d_real(argv[3], r, ix, jx, file);
    else if (mode == "real_fulldom")
        p::get2d_real_fulldom(argv[3], r, ix, jx, file);
    else if (mode == "int")
        p::get2d_int(argv[3], n, ix, jx, file);
    else
        p::get2d_int_fulldom(argv[3], n, ix, jx, file);
    // The prefix test rfind("real", 0) == 0 covers both real modes. Integers are converted to
    // double by the conditional but still print without a decimal point. A blank follows each
    // value, the last one too, and the tests expect it.
    for (std::size_t k = 0; k < r.size(); ++k)
        std::cout << (mode.rfind("real", 0) == 0 ? static_cast<double>(r[k]) : n[k]) << ' ';
    std::cout << '\n';
    return 0;
}
