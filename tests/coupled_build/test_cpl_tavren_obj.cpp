// The object build's coupled step (cpl_tavren_obj, linked ahead of the
// driver): it runs with the overland switch as the configuration gave it and
// the spatial runoff factor of the standalone set-up.
//
// Evidence, at 1, 2 and 4 processes: six host steps on a grid network equal
// six direct hydro_exe steps given the standalone factor field (0.5 in one
// routing cell, 1.0 elsewhere) and OVRTSWCRT0, channel flows and the channel
// inflow field bit for bit; the same direct steps with a uniform factor give
// another channel inflow, so the field is what the step took.
#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "model/driver/driver_services.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/messages.hpp"
#include "tests/model/driver/drv_case.hpp"
#include "tests/support/rt_grid_global.hpp"

namespace {

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

int nprocs() {
    int n = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &n);
    return n;
}

using tavren::testing::rt_grid_global;

enum class Step { host, direct_field, direct_uniform };

struct Result {
    std::vector<double> qstrmvolrt, qlink;
};

Result run(Step how) {
    const fs::path base = CPL_OBJ_DIR;
    // Named by the launcher's process (the parent of every rank), so that the
    // variants CTest runs side by side never share a directory.
    const fs::path dir =
        base / ("run_np" + std::to_string(nprocs()) + "_" + std::to_string(::getppid()));
    drv_case::write_drv_case(base, dir, {"obj", domain_writer::NetworkKind::grid, 0, {}});
    auto &nl = nlst_rt(1);
    module_HYDRO_drv::hydro_ini(1, 1, 1, 1);
    auto &rt = rt_domain(1);
    // The standalone set-up's runoff factor: 0.5 in global cell (3, 3).
    module_tavren::factor.allocate(rt.ixrt, rt.jxrt);
    module_tavren::factor.fill(1.0f);
    const int li = 3 - mpp::local_startx_rt + 1, lj = 3 - mpp::local_starty_rt + 1;
    if (li >= 1 && li <= rt.ixrt && lj >= 1 && lj <= rt.jxrt)
        module_tavren::factor(li, lj) = 0.5f;
    driver_services::standalone_forcingopt() = 1;
    tavren::Array2<float> uniform(rt.ixrt, rt.jxrt);
    uniform.fill(1.0f);
    for (int s = 0; s < 6; ++s) {
        rt.soldrain.fill(1.0f);
        rt.infxsrt.fill(2.0f);
        // Whatever the switch holds before a step, the step runs with the
        // configuration's.
        nl.OVRTSWCRT = 1;
        if (how == Step::host) {
            module_cpl_tavren::tavren_cpl_exe();
        } else {
            nl.OVRTSWCRT = nl.OVRTSWCRT0;
            module_HYDRO_drv::hydro_exe(
                1, how == Step::direct_field ? &module_tavren::factor : &uniform, 1,
                driver_services::standalone_forcingmask());
        }
        EXPECT_EQ(nl.OVRTSWCRT, 0);
    }
    Result r{rt_grid_global(rt.qstrmvolrt), {}};
    for (int m = 1; m <= rt.nown_nodes; ++m)
        r.qlink.push_back(rt.qlink(rt.own_nodes(m), 1));
    module_tavren::factor = {};
    tavren::reset_message_stream();
    MPI_Barrier(MPI_COMM_WORLD);
    fs::current_path(base);
    if (mpp::my_id == mpp::io_id)
        fs::remove_all(dir);
    return r;
}

TEST(CplTavrenObj, HostStepTakesTheStandaloneFactorFieldAndTheConfiguredSwitch) {
    const Result host = run(Step::host);
    const Result field = run(Step::direct_field);
    const Result uniform = run(Step::direct_uniform);
    EXPECT_EQ(host.qstrmvolrt, field.qstrmvolrt);
    EXPECT_EQ(host.qlink, field.qlink);
    EXPECT_NE(host.qstrmvolrt, uniform.qstrmvolrt) << "the factor field must reach the step";
}

} // namespace
