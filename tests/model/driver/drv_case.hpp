#pragma once
// The small synthetic domains of the routing-driver tests: a domain of the
// domain writer with the namelist keys of a case, the routing tables, and
// every module's state reset as at the start of a run.
#include <mpi.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/domain_writer.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_cpl_tavren.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "model/routing/module_routing.hpp"

namespace drv_case {

namespace fs = std::filesystem;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

inline int drv_rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

// Replaces the value of key in a namelist text (the line " KEY = ...").
inline void set_key(std::string &text, const std::string &key, const std::string &value) {
    const std::string tag = " " + key + " = ";
    const auto at = text.find(tag);
    if (at == std::string::npos) {
        const auto end = text.find("/\n");
        text.insert(end, tag + value + "\n");
        return;
    }
    const auto eol = text.find('\n', at);
    text.replace(at, eol - at, tag + value);
}

struct Case {
    std::string name;
    domain_writer::NetworkKind network = domain_writer::NetworkKind::grid;
    int nlakes = 0;
    std::map<std::string, std::string> keys; // hydro.namelist changes
    bool host = false;                       // driven by a host (tavrenFlag 0)
};

// Writes the domain of case c into dir (I/O process; base is the directory
// the tests run from), moves every process into it and resets every module's
// state as at the start of a run.
inline void write_drv_case(const fs::path &base, const fs::path &dir, const Case &c) {
    if (drv_rank() == 0) {
        fs::current_path(base);
        fs::remove_all(dir);
        domain_writer::DomainParams p;
        p.network = c.network;
        p.nlakes = c.nlakes;
        p.dtrt = 60.0f;
        domain_writer::write_domain(dir.string(), p);
        std::ifstream in(dir / "hydro.namelist");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        std::map<std::string, std::string> keys = {{"SUBRTSWCRT", "0"},     {"OVRTSWCRT", "0"},
                                                   {"CHRTOUT_DOMAIN", "0"}, {"OUTLAKE", "0"},
                                                   {"RST_DT", "99999.0"},   {"OUT_DT", "100000.0"}};
        for (const auto &[k, v] : c.keys)
            keys[k] = v;
        for (const auto &[k, v] : keys)
            set_key(text, k, v);
        std::ofstream(dir / "hydro.namelist") << text;
        std::ofstream tbl(dir / "HYDRO.TBL");
        tbl << "20, 'land-use categories'\nOV_ROUGH2D  land use\n";
        for (int k = 1; k <= 20; ++k)
            tbl << 0.05 + 0.01 * k << ", 'class " << k << "'\n";
        tbl << "16, 'soil categories'\nSATDK  MAXSMC  REFSMC  WLTSMC  soil\n";
        for (int k = 1; k <= 16; ++k)
            tbl << 1.0e-6 * k << ", 0.45, 0.3, 0.05, 'soil " << k << "'\n";
    }
    MPI_Barrier(MPI_COMM_WORLD);
    fs::current_path(dir);
    rt_domain(1) = module_RT_data::rt_domain_record{};
    module_gw_gw2d_data::gw2d(1) = module_gw_gw2d_data::gw2d_record{};
    module_routing::clear_state();
    module_channel_routing::clear_state();
    module_HYDRO_drv::clear_state();
    module_cpl_tavren::clear_state();
    auto &nl = nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.NSOIL = 4;
    nl.ZSOIL8.allocate(4);
    const float z[] = {-0.1f, -0.4f, -1.0f, -2.0f};
    for (int k = 1; k <= 4; ++k)
        nl.ZSOIL8(k) = z[k - 1];
    nl.DT = 60.0f;
    nl.tavrenFlag = c.host ? 0 : 1;
    nl.startdate = "2015-06-01_00:00:00";
    nl.olddate = nl.startdate;
}

} // namespace drv_case
