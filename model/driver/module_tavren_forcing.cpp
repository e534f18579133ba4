// module_tavren: the forcing reader and the period loop (see module_tavren.hpp).
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/driver/module_tavren_passes.hpp"
#include "model/extension/zorv_ncio.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

namespace module_tavren {

namespace {

std::string forcing_file(256, ' '); // path of the file last located
tavren::Array2<float> rain;         // rain rate of the file last read, mm/s
// Soil drainage of one step of the current forcing interval, mm. The routing
// step clears soldrain after every step, so the steps of an interval that
// read no file take it from here: each step of the interval gets its share,
// as the surface runoff does, and none of the file's drainage is lost.
tavren::Array2<float> drainage_step;

// Stops unless the forcing file exists, as the I/O process sees it. Collective.
void require_forcing_file(const std::string &path) {
    // Only the I/O process looks at the file system. The others keep 0 until the broadcast gives
    // them its answer, so all processes stop or go on together.
    int yes = 0;
    std::error_code ec; // a name that cannot be looked up is no file
    if (mpp::my_id == mpp::io_id)
        yes = std::filesystem::exists(path, ec) ? 1 : 0;
    // Every process reaches this test at the same forcing step.
    mpp::mpp_land_bcast_int1(yes);
    if (!yes)
        hydro_stop("failed to read file" + path);
}

// The target must already have the ix by jx extent of the land block, since only its span is
// handed on. Callers run require_forcing_file first, so a missing file stops the run before any
// read.
void read_field(const char *name, tavren::Array2<float> &a, const std::string &path) {
    get2d_real_lnd_mp(name, a.span(), ix, jx, path, true);
}

// Sets negative values and values above 999999 to 0 in place; 999999 itself is kept. Fields that
// were not allocated are skipped.
void clean(tavren::Array2<float> &a) {
    if (!a.allocated())
        return;
    for (float &v : a.span())
        if (v < 0.0f || v > 999999.0f)
            v = 0.0f;
}

} // namespace

void clear_forcing_state() {
    forcing_file.assign(256, ' ');
    rain.deallocate();
    drainage_step.deallocate();
}

// Picks the digits at offsets 0, 5, 8, 11 and 14 of the date, stepping over the separators and
// dropping the seconds. The blank padding of forcingdir has to go first or it would end up inside
// the path.
std::string forcing_path(const std::string &date) {
    return std::string(tavren::trim_trailing(forcingdir)) + "/" + date.substr(0, 4) +
           date.substr(5, 2) + date.substr(8, 2) + date.substr(11, 2) + date.substr(14, 2) +
           ".forcing.nc";
}

void readforctvn(int did, int k, int &counter) {
    auto &d = rt_domain(did);
    const float ts = static_cast<float>(timestep), fts = static_cast<float>(forcing_timestep);
    if (!rain.allocated() || rain.size() != sfc_runoff.size())
        rain.allocate(ix, jx);
    // The first step of a pass restarts the file count and clears the accumulations, so nothing of
    // an earlier pass enters the first interval.
    if (k == 1) {
        counter = 1;
        sfc_runoff.fill(0.0f);
        sub_runoff.fill(0.0f);
        // Option 11 takes the accumulated values at the start date as its baseline, so the first
        // interval receives only the water added after the start.
        if (forcingopt == 11) {
            forcing_file = forcing_path(startdate);
            require_forcing_file(forcing_file);
            read_field("SFCRNOFF", sfc_runoff, forcing_file);
            if (ugrnoffopt != 0)
                read_field("UGDRNOFF", sub_runoff, forcing_file);
            tavren::msg_record("read initial forcing data ", forcing_file);
            sfc_runoff0 = sfc_runoff;
            sub_runoff0 = sub_runoff;
        }
        tavren::msg_record("startDate = ", startdate, " oldDate= ", olddate);
    }
    // The product is formed in 64 bits because elapsed seconds of a long run can exceed an int.
    // With TIMESTEP 300 and FORCING_TIMESTEP 3600, files are read at k = 1, 13, 25 and so on.
    const bool forcing_step =
        k == 1 || (static_cast<long long>(k - 1) * timestep) % forcing_timestep == 0;
    if (forcing_step) {
        // The date is counted from startdate, not from the previous file. As counter begins at 1,
        // the first file is the one at the end of the first interval.
        module_date_utils_rt::geth_newdate(forcingdate, startdate, forcing_timestep * counter);
        forcingdate = tavren::fit_text(forcingdate, 19);
        ++counter;
        forcing_file = forcing_path(forcingdate);
        tavren::msg_record("read forcing data: ", forcing_file, " @ ", olddate);
        require_forcing_file(forcing_file);
        auto each = [&](auto f) {
            for (int j = 1; j <= jx; ++j)
                for (int i = 1; i <= ix; ++i)
                    f(i, j);
        };
        switch (forcingopt) {
        case 1:
        case 3:
            read_field("SFCRNOFF", sfc_runoff, forcing_file);
            if (ugrnoffopt == 0) {
                d.soldrain.fill(0.0f);
            } else {
                read_field("UGDRNOFF", sub_runoff, forcing_file);
                // Each step gets its share of the interval total: 3 mm over 3600 s with a 300 s
                // step gives 3 * 300 / 3600 = 0.25 mm.
                each([&](int i, int j) { d.soldrain(i, j) = sub_runoff(i, j) * ts / fts; });
            }
            each([&](int i, int j) { d.infxsrt(i, j) = sfc_runoff(i, j) * ts / fts; });
            break;
        case 11:
        case 13:
            // The previous accumulations must be saved before the read overwrites them, as the
            // interval's water is the difference. Going from 10 to 16 mm with a 900 s step in 3600
            // s gives 6 * 900 / 3600 = 1.5 mm per step. A drop in the accumulation gives a
            // negative value, which clean turns into 0.
            sfc_runoff0 = sfc_runoff;
            sub_runoff0 = sub_runoff;
            read_field("SFCRNOFF", sfc_runoff, forcing_file);
            if (ugrnoffopt == 0) {
                d.soldrain.fill(0.0f);
            } else {
                read_field("UGDRNOFF", sub_runoff, forcing_file);
                each([&](int i, int j) {
                    d.soldrain(i, j) = (sub_runoff(i, j) - sub_runoff0(i, j)) * ts / fts;
                });
            }
            each([&](int i, int j) {
                d.infxsrt(i, j) = (sfc_runoff(i, j) - sfc_runoff0(i, j)) * ts / fts;
            });
            break;
        case 2:
            read_field("RAINRATE", sfc_runoff, forcing_file);
            each([&](int i, int j) {
                float &v = sfc_runoff(i, j);
                // Rates are checked in mm/s, before the conversion to mm per step; the upper limit
                // is about 500 mm per hour.
                if (v < 0.0f || v > 0.139f)
                    v = 0.0f;
                v = v * ts;
                d.infxsrt(i, j) = v;
                d.soldrain(i, j) = 0.0f;
            });
            break;
        case 4: {
            // The value is chosen only on forcing steps and then holds for the interval's
            // drainage. With 12 steps per interval, k = 1 sets 1 mm and k = 13 sets 0, so drainage
            // lasts through step 12. The forcing file must exist although no field of it is used
            // here.
            const float v = k < 10 ? 1.0f : 0.0f;
            each([&](int i, int j) {
                d.infxsrt(i, j) = v;
                d.soldrain(i, j) = v;
            });
            break;
        }
        default:
            break;
        }
        // These options also pass on the rain itself, in infxsrt2 as mm per step, apart from the
        // runoff in infxsrt.
        if (forcingopt == 3 || forcingopt == 13) {
            tavren::msg_record("read pcp forcing file at ", forcingdate);
            read_field("RAINRATE", rain, forcing_file);
            each([&](int i, int j) { d.infxsrt2(i, j) = rain(i, j) * ts; });
        }
    }
    // A forcing step saves its drainage and later steps of the interval restore it. The copy is
    // taken before clean, so the restored values need the cleaning below on each step too.
    if (d.soldrain.allocated()) {
        if (forcing_step || !drainage_step.allocated() || drainage_step.size() != d.soldrain.size())
            drainage_step = d.soldrain;
        else
            d.soldrain = drainage_step;
    }
    clean(d.infxsrt);
    clean(d.soldrain);
    clean(d.infxsrt2);
}

// The mask is rebuilt from zero on each call, so after a pass it describes the last step, which is
// what run_mag_darun sums per basin. Cells are matched by their position in storage, so both
// fields must share one layout.
void rain_maskrt() {
    auto &d = rt_domain(1);
    if (!d.rainmaskrt.allocated())
        return;
    d.rainmaskrt.fill(0.0f);
    if (!d.LANDRUNOFFRT.allocated())
        return;
    const auto r = d.LANDRUNOFFRT.span();
    auto m = d.rainmaskrt.span();
    for (std::size_t n = 0; n < m.size() && n < r.size(); ++n)
        if (r[n] > 0.0f)
            m[n] = 1.0f;
}

namespace {

// The pass's per-step bookkeeping after step k (assimilation runs only).
void after_step(int k) {
    if (dabialoop == 0)
        return;
    auto &d = rt_domain(1);
    // A process without links has nothing to pair but still goes on to the barrier below.
    if (d.nlinks > 0) {
        std::vector<float> q(static_cast<std::size_t>(d.nlinks));
        for (int n = 1; n <= d.nlinks; ++n)
            q[static_cast<std::size_t>(n - 1)] = d.qlink(n, 1);
        // The time is that of the end of step k in seconds since the pass began, for example 3600
        // for k = 12 and a 300 s step.
        am2pair_drv(q, k * timestep, olddate, d.nlinks);
    }
    // No process starts the next forcing read before all have paired this step.
    mpp::mpp_land_sync();
    if (dabialoop > 0 && nlst_rt(1).MAGADJOPT == 2)
        rain_maskrt();
}

} // namespace

// Expects olddate at the start of the period, as resetini leaves it before each pass. The local
// counter makes each pass read the forcing files again from the first.
void tavren_exe() {
    int counter = 1;
    if (nsteps < 1)
        return;
    for (int k = 1; k <= nsteps; ++k) {
        readforctvn(1, k, counter);
        tavren::msg_record("date inside tavren before call hydro_exe  ", olddate);
        module_HYDRO_drv::hydro_exe(1, factor.allocated() ? &factor : nullptr, forcingopt,
                                    forcingmask.allocated() ? &forcingmask : nullptr);
        module_date_utils_rt::geth_newdate(newdate, olddate, timestep);
        // The date moves on before after_step, so the bookkeeping sees the end of the step, not
        // its start.
        olddate = tavren::fit_text(newdate, 19);
        after_step(k);
    }
}

// The host supplies the date instead of the loop above. k must count steps from 1 in units of
// timestep, because after_step derives the pairing time from it.
void tavren_adjust(const std::string &date, int k) {
    olddate = date;
    after_step(k);
}

} // namespace module_tavren
