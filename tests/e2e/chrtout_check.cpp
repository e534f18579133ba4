// chrtout_check: checks a run's station-layout channel files, in time order.
//
//   chrtout_check INTERVAL FILE1 FILE2 ...
//
// Each file k (from 1) must hold time = (k - 1) x INTERVAL (the output
// interval in seconds), sta = 1..size and the flood masks -9999 (a run
// without overbank flow); its run maximum must be
// at least its interval maximum, and from the second file on equal the
// larger of the previous run maximum and its own interval maximum, node by
// node (the interval maximum restarts after every output). Exits 0 when all
// hold, 1 with a line per failure, 2 on a file that cannot be read.
#include <netcdf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

template <class T> bool get(int nc, const char *var, std::vector<T> &out) {
    int id = 0, nd = 0, dims[NC_MAX_VAR_DIMS];
    if (nc_inq_varid(nc, var, &id) || nc_inq_varndims(nc, id, &nd) || nc_inq_vardimid(nc, id, dims))
        return false;
    std::size_t n = 1;
    for (int d = 0; d < nd; ++d) {
        std::size_t len = 0;
        if (nc_inq_dimlen(nc, dims[d], &len))
            return false;
        n *= len;
    }
    out.resize(n);
    if constexpr (std::is_same_v<T, int>)
        return nc_get_var_int(nc, id, out.data()) == NC_NOERR;
    else
        return nc_get_var_float(nc, id, out.data()) == NC_NOERR;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: chrtout_check DT FILE...\n");
        return 2;
    }
    const long dt = std::strtol(argv[1], nullptr, 10);
    int bad = 0;
    std::vector<float> prev_acc;
    for (int k = 2; k < argc; ++k) {
        const std::string f = argv[k];
        int nc = 0;
        std::vector<int> time, sta, flood, flood_acc;
        std::vector<float> qmax, acc;
        if (nc_open(f.c_str(), NC_NOWRITE, &nc) || !get(nc, "time", time) || !get(nc, "sta", sta) ||
            !get(nc, "chFloodMsk", flood) || !get(nc, "chFloodMsk_acc", flood_acc) ||
            !get(nc, "streamflowMax", qmax) || !get(nc, "acc_streamflowMax", acc)) {
            std::printf("%s: cannot be read\n", f.c_str());
            return 2;
        }
        nc_close(nc);
        const auto fail = [&](const std::string &what) {
            std::printf("%s: %s\n", f.c_str(), what.c_str());
            ++bad;
        };
        if (time.size() != 1 || time[0] != (k - 2) * dt)
            fail("time " + std::to_string(time.empty() ? -1 : time[0]) + ", expected " +
                 std::to_string((k - 2) * dt));
        for (std::size_t i = 0; i < sta.size(); ++i)
            if (sta[i] != static_cast<int>(i) + 1)
                fail("sta(" + std::to_string(i + 1) + ") = " + std::to_string(sta[i]));
        for (std::size_t i = 0; i < flood.size(); ++i)
            if (flood[i] != -9999 || flood_acc[i] != -9999)
                fail("flood mask of node " + std::to_string(i + 1) + " is not -9999");
        for (std::size_t i = 0; i < acc.size(); ++i) {
            if (acc[i] < qmax[i])
                fail("node " + std::to_string(i + 1) + ": run maximum below interval maximum");
            if (!prev_acc.empty() && acc[i] != std::max(prev_acc[i], qmax[i]))
                fail("node " + std::to_string(i + 1) + ": run maximum " + std::to_string(acc[i]) +
                     " is not max(" + std::to_string(prev_acc[i]) + ", " + std::to_string(qmax[i]) +
                     ")");
        }
        prev_acc = acc;
    }
    return bad ? 1 : 0;
}
