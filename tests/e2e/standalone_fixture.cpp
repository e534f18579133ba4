// Writes a run directory of the synthetic domain (land grid 8 x 6, three
// hourly forcing files) and breaks its forcing as the case asks:
//   missing    the file of hour 2 is removed
//   truncated  the file of hour 2 loses its last 16 bytes
//   nan        cell (3, 2) of SFCRNOFF of hour 2 holds NaN
//   timestep0  namelist.tavren asks for TIMESTEP = 0
// Usage: standalone_fixture DIR CASE
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "bench/domain_writer.hpp"
#include "support/netcdf.hpp"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: standalone_fixture DIR CASE\n";
        return 2;
    }
    const std::string dir = argv[1], kind = argv[2];
    fs::remove_all(dir);
    domain_writer::DomainParams p;
    p.forcing_hours = 3;
    const auto d = domain_writer::write_domain(dir, p);
    const fs::path f = fs::path(dir) / domain_writer::DomainFiles::forcing_dir /
                       (domain_writer::forcing_stamp(p, 2) + ".forcing.nc");
    if (kind == "missing") {
        fs::remove(f);
    } else if (kind == "truncated") {
        fs::resize_file(f, fs::file_size(f) - 16);
    } else if (kind == "nan") {
        auto nc = tavren::NcFile::open(f.string(), tavren::NcMode::Write);
        std::vector<float> v(static_cast<std::size_t>(d.nx * d.ny));
        nc.get_var("SFCRNOFF", v);
        v[static_cast<std::size_t>((2 - 1) * d.nx + (3 - 1))] =
            std::numeric_limits<float>::quiet_NaN();
        nc.put_var("SFCRNOFF", v);
        nc.close();
    } else if (kind == "timestep0") {
        const fs::path nl = fs::path(dir) / domain_writer::DomainFiles::tavren_namelist;
        std::ifstream in(nl);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const auto at = text.find(" TIMESTEP = ");
        text.replace(at, text.find('\n', at) - at, " TIMESTEP = 0");
        std::ofstream(nl) << text;
    } else {
        std::cerr << "unknown case " << kind << "\n";
        return 2;
    }
    return 0;
}
