// Calls one reader of the tool support library and prints what it returned,
// so that the readers' stops can be checked by exit status and output:
//
//   reader_probe <routine> <args...>
//     get2d_real | get2d_int | readfulldom_real2d | readfulldom_int2d |
//     readrt2d_real0 | readrt2d_int0               VAR FILE IX JX
//     get_1d_netcdf_int | get_1d_netcdf_real | get_1d_netcdf_real8  FILE VAR N
//     get_file_dimension0 FILE DIM
//     get_dim FILE
//     check2dvalueint FILE IX JX V...
//     arg_int TEXT | arg_real TEXT
#include <iostream>
#include <string>
#include <vector>

#include "support/messages.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tc = tools_common;

namespace {

// Writes one line such as " values: 7 8 9 10". Since it runs after the reader has returned, its
// absence from the output shows that the reader stopped the program.
template <class T> void print(const std::vector<T> &v) {
    std::cout << " values:";
    for (const T &x : v) {
        std::cout << ' ';
        tavren::put_item(std::cout, x);
    }
    std::cout << std::endl;
}

} // namespace

// Dropping the program name makes a[0] the routine and a[1] onwards its arguments, in the order
// that routine takes them on the command line. A missing or unknown routine gives status 2, and a
// stop inside the library ends the process with the library's own status, so 0 means that the call
// came back.
int main(int argc, char **argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty())
        return 2;
    const std::string &r = a[0];
    if (r == "get2d_real" || r == "readfulldom_real2d" || r == "readrt2d_real0") {
        const int ix = std::stoi(a[3]), jx = std::stoi(a[4]);
        // The prefill of 42 tells a grid the reader left alone from one it filled: after a failed
        // get2d_int the 42s are still there, while readfulldom_int2d puts -9999 in their place.
        std::vector<float> g(static_cast<std::size_t>(ix * jx), 42.0f);
        if (r == "get2d_real") {
            const bool ok = tc::get2d_real(a[1], g, ix, jx, a[2]);
            std::cout << " returned " << ok << std::endl;
        } else if (r == "readfulldom_real2d")
            tc::readfulldom_real2d(a[1], g, ix, jx, a[2]);
        else
            tc::readrt2d_real0(a[1], g, ix, jx, a[2], 0);
        print(g);
    } else if (r == "get2d_int" || r == "readfulldom_int2d" || r == "readrt2d_int0") {
        const int ix = std::stoi(a[3]), jx = std::stoi(a[4]);
        std::vector<int> g(static_cast<std::size_t>(ix * jx), 42);
        if (r == "get2d_int") {
            const bool ok = tc::get2d_int(a[1], g, ix, jx, a[2]);
            std::cout << " returned " << ok << std::endl;
        } else if (r == "readfulldom_int2d")
            tc::readfulldom_int2d(a[1], g, ix, jx, a[2]);
        else
            tc::readrt2d_int0(a[1], g, ix, jx, a[2], 0);
        print(g);
    } else if (r == "get_1d_netcdf_int") {
        // The length of the vector is the number of values asked for. The reader is held to it: a
        // variable of five values read with N = 4 is refused, not cut short.
        std::vector<int> v(std::stoul(a[3]));
        tc::get_1d_netcdf_int(a[1], a[2], v);
        print(v);
    } else if (r == "get_1d_netcdf_real") {
        std::vector<float> v(std::stoul(a[3]));
        tc::get_1d_netcdf_real(a[1], a[2], v);
        print(v);
    } else if (r == "get_1d_netcdf_real8") {
        std::vector<double> v(std::stoul(a[3]));
        tc::get_1d_netcdf_real8(a[1], a[2], v);
        print(v);
    } else if (r == "get_file_dimension0") {
        // Starts at a value no dimension can have, so an unset length would be noticed.
        int len = -7;
        tc::get_file_dimension0(a[1], a[2], len);
        std::cout << " len " << len << std::endl;
    } else if (r == "get_dim") {
        // Nothing is printed here because get_dim writes the sizes itself, as in " ixrt = 3 jxrt
        // =2".
        int ix = 0, jx = 0;
        tc::get_dim(a[1], ix, jx);
    } else if (r == "check2dvalueint") {
        const int ix = std::stoi(a[2]), jx = std::stoi(a[3]);
        // The grid values are the arguments from a[4] on, with x running fastest: "g.nc 2 1 5 7"
        // means ix = 2, jx = 1 and the single row 5, 7.
        std::vector<int> g;
        for (std::size_t k = 4; k < a.size(); ++k)
            g.push_back(std::stoi(a[k]));
        tc::check2dvalueint(a[1], g, ix, jx);
    } else if (r == "arg_int") {
        // The second parameter is the position quoted in the error message, as in argument 1 "x3"
        // is not an integer.
        std::cout << " int " << tc::read_int_arg(a[1], 1) << std::endl;
    } else if (r == "arg_real") {
        std::cout << " real " << tc::read_real_arg(a[1], 1) << std::endl;
    } else {
        return 2;
    }
    return 0;
}
