// tavren: the standalone routing model. Started without arguments under
// mpirun in a run directory holding namelist.tavren and hydro.namelist.
#include <csignal>

#include "model/config/module_namelist.hpp"
#include "model/driver/hydro_finish.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/driver/module_tavren_passes.hpp"
#include "support/fpenv.hpp"
#include "support/messages.hpp"
#include "support/output_file.hpp"
#include "support/write_behind.hpp"

int main() {
    tavren::init_floating_point();
    // A write beyond the file-size limit (ulimit -f) then fails with EFBIG
    // instead of ending the process: the writer stops the run with its
    // message and removes its temporary.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ended by SIGTERM, SIGINT or SIGHUP (mpiexec passes them on, and ends
    // the other processes so when one aborts), a process first removes the
    // temporaries of the files it has open; the targets are as they were.
    tavren::remove_temporaries_on_signals();
    // Output files are written behind the run by a worker thread, which
    // holds at most this much queued data (about two output times of a
    // 2048 x 2048 routing grid with every output on).
    tavren::write_behind::start(std::size_t{512} << 20);
    module_tavren::interface_drv();
    auto &nl = module_namelist::nlst_rt(1);
    // The configured value replaces this when hydro.namelist is read.
    if (nl.CHANRTSWCRT == 0) {
        tavren::msg_line("Warning: reset nlst_rt(did)%CHANRTSWCRT to be 1 .. ");
        nl.CHANRTSWCRT = 1;
    }
    module_tavren::tavren_ini();
    module_tavren_passes::run_passes();
    hydro_finish();
}
