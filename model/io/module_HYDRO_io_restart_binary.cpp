// Per-process binary restart: each process writes and reads its own arrays.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_restart.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

namespace mpp = module_mpp_land;
using module_RT_data::rt_domain_record;

// Processes open their files in turns of this many, so that no more files
// are open at once.
constexpr int turn_size = 64;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

bool rt_switch(const module_namelist::nlst_rt_record &nl) {
    return nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1 || nl.GWBASESWCRT != 0;
}

template <class T> std::span<T> column(tavren::Array2<T> &a, int c) {
    const auto n = static_cast<std::size_t>(a.extent(1));
    return a.span().subspan(static_cast<std::size_t>(c - 1) * n, n);
}

// Walks the records of one file in order, under the switches of the run.
// The same walk serves the writer and the reader: Rec is called once per
// record with the record's field name and the array the record holds.
template <class Rec>
void walk_records(rt_domain_record &rt, module_namelist::nlst_rt_record &nl, bool reading,
                  Rec &&rec) {
    if (!rec("his_out_counts", std::span<int>(&rt.his_out_counts, 1)))
        return;
    nl.sincedate = tavren::fit_text(nl.sincedate, 19);
    if (!rec("sincedate", std::span<char>(nl.sincedate.data(), 19)))
        return;
    for (auto [a, name] : {std::pair{&rt.stc, "stc"}, {&rt.smc, "smc"}, {&rt.sh2ox, "sh2ox"}})
        if (!rec(name, a->span()))
            return;
    for (auto [a, name] : {std::pair{&rt.smcmax1, "smcmax1"},
                           {&rt.smcref1, "smcref1"},
                           {&rt.smcwlt1, "smcwlt1"},
                           {&rt.infxsrt, "infxsrt"},
                           {&rt.soldrain, "soldrain"},
                           {&rt.sfcheadrt, "sfcheadrt"}})
        if (!rec(name, a->span()))
            return;
    // A run without subsurface or overland routing starts without ponded
    // water on the land grid, whatever the file holds.
    if (reading && nl.SUBRTSWCRT == 0 && nl.OVRTSWCRT0 == 0)
        rt.sfcheadrt.fill(0.0f);
    if (!rt_switch(nl))
        return;
    if (nl.CHANRTSWCRT == 1) {
        if (!rec("hlink", rt.hlink.span()) || !rec("qlink1", column(rt.qlink, 1)) ||
            !rec("qlink2", column(rt.qlink, 2)) || !rec("cvol", rt.cvol.span()) ||
            !rec("resht", rt.resht.span()) || !rec("qlakeo", rt.qlakeo.span()) ||
            !rec("lake_inflort", rt.lake_inflort.span()))
            return;
    }
    if (nl.GWBASESWCRT == 1 && !rec("z_gwsubbas", rt.z_gwsubbas.span()))
        return;
    if (nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1) {
        if (!rec("QBDRYRT", rt.QBDRYRT.span()) || !rec("infxswgt", rt.infxswgt.span()) ||
            !rec("sfcheadsubrt", rt.sfcheadsubrt.span()))
            return;
        if (nl.SUBRTSWCRT == 1 && !rec("sh2owgt", rt.sh2owgt.span()))
            return;
        if (!rec("qstrmvolrt", rt.qstrmvolrt.span()))
            return;
        // The retention depth is written but never read back: a restarted
        // run keeps the one of its initialisation.
        if (!reading)
            rec("RETDEPRT", rt.RETDEPRT.span());
    }
}

// State added to the layout later follows the last record of walk_records,
// so that a file written without it (older, or without the feature) ends
// there and the reader keeps the set-up values: the bank model's node state
// (bankFree = bankVol, no overflow), then the water-management lakes'
// outflow excess (none). Each is kept only where the walk reaches its end.
bool bank_records(const rt_domain_record &rt, const module_namelist::nlst_rt_record &nl) {
    return nl.OVERBANK != 0 && rt_switch(nl) && (nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1) &&
           rt.bankFree.allocated();
}
bool overflow_records(const rt_domain_record &rt, const module_namelist::nlst_rt_record &nl) {
    return bank_records(rt, nl) && nl.OVERBANK == 2 && rt.bankOverflow.allocated();
}
// The reader looks for the lakes' record wherever the run has lakes: the lake
// module, which knows whether water management is on, is set up later. The
// writer writes it while the lake module holds the excess.
bool lake_excess_record(const rt_domain_record &rt, const module_namelist::nlst_rt_record &nl) {
    return rt_switch(nl) && nl.CHANRTSWCRT == 1 && rt.nlakes > 0;
}
bool write_lake_excess(const rt_domain_record &rt, const module_namelist::nlst_rt_record &nl) {
    return lake_excess_record(rt, nl) && dlakei_vol.allocated() &&
           dlakei_vol.size() == static_cast<std::size_t>(rt.nlakes);
}

bool write_later_records(std::FILE *f, const rt_domain_record &rt,
                         const module_namelist::nlst_rt_record &nl) {
    if (bank_records(rt, nl)) {
        if (!mpp::put_unformatted_record(f, std::span<const float>(rt.bankFree.span())))
            return false;
        if (overflow_records(rt, nl) &&
            !(mpp::put_unformatted_record(f, std::span<const float>(rt.bankOverflow.span())) &&
              mpp::put_unformatted_record(f, std::span<const int>(&rt.bankOverflowSteps, 1))))
            return false;
    }
    if (write_lake_excess(rt, nl))
        return mpp::put_unformatted_record(f, std::span<const double>(dlakei_vol.span()));
    return true;
}

// A record of reals read back must hold numbers: a NaN or infinity (from a
// run that went wrong before it wrote the file) would spread through every
// flow of the restarted run and into its outputs.
template <class T> bool finite_record(std::span<T> v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::all_of(v.begin(), v.end(), [](T x) { return std::isfinite(x); });
    else
        return true;
}

// The reading of one process's file, record by record. Every record must have
// exactly the length of the array it fills: the writer wrote the arrays of
// its run, so a record of another length is a file of another domain,
// decomposition or set of switches (read on, it would fill the arrays with
// the wrong cells). The first failure is kept for the stop.
struct RecordReader {
    std::FILE *f = nullptr;
    int record = 0; // records counted from 1
    bool unreadable = false, non_finite = false;
    std::string problem; // what failed, for the stop

    bool failed() const { return unreadable || non_finite; }

    // A later record (optional) that the file does not hold, because it ends
    // where that record would begin, is no failure: false, nothing read.
    // finite: the values must be numbers (the disaggregation weights are
    // checked afterwards, naming the land cell).
    template <class T>
    bool read(const char *name, std::span<T> v, bool optional = false, bool finite = true) {
        ++record;
        const std::string which =
            "record " + std::to_string(record) + " (" + std::string(name) + ")";
        const int status = mpp::read_unformatted_record(f, v, mpp::RecordLength::exact);
        if (status == mpp::record_at_end && optional)
            return false;
        if (status != 0) {
            unreadable = true;
            const std::string other = " of " + std::to_string(v.size()) +
                                      " values: the file is of another domain, process layout "
                                      "or set of switches";
            if (status == mpp::record_at_end)
                problem = "the file ends before " + which;
            else if (status == mpp::record_too_short)
                problem = which + " is shorter than this run's array" + other;
            else if (status == mpp::record_too_long)
                problem = which + " is longer than this run's array" + other;
            else
                problem = which + " is damaged (cut off, or its length markers disagree)";
            return false;
        }
        if (finite && !finite_record(v)) {
            non_finite = true;
            problem = which;
            return false;
        }
        return true;
    }
};

// Reads past the retention depth (never read back) to the later records;
// each is taken only when read whole. A file that ends before one of them
// leaves it, and those after it, at the set-up values.
void read_later_records(RecordReader &r, rt_domain_record &rt,
                        const module_namelist::nlst_rt_record &nl) {
    const bool bank = bank_records(rt, nl), lakes = lake_excess_record(rt, nl);
    if (!bank && !lakes)
        return;
    if (nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1) {
        std::vector<float> skip(rt.RETDEPRT.size());
        if (!r.read("RETDEPRT", std::span<float>(skip), true))
            return;
    }
    if (bank) {
        std::vector<float> free(rt.bankFree.size());
        if (!r.read("bankFree", std::span<float>(free), true))
            return;
        std::copy(free.begin(), free.end(), rt.bankFree.span().begin());
        if (overflow_records(rt, nl)) {
            std::vector<float> over(rt.bankOverflow.size());
            int steps = 0;
            if (!r.read("bankOverflow", std::span<float>(over), true) ||
                !r.read("bankOverflowSteps", std::span<int>(&steps, 1)))
                return;
            std::copy(over.begin(), over.end(), rt.bankOverflow.span().begin());
            rt.bankOverflowSteps = steps;
        }
    }
    if (lakes) {
        std::vector<double> excess(static_cast<std::size_t>(rt.nlakes));
        if (!r.read("dlakei_vol", std::span<double>(excess), true))
            return;
        if (!(dlakei_vol.allocated() && dlakei_vol.size() == excess.size()))
            dlakei_vol.allocate(rt.nlakes);
        std::copy(excess.begin(), excess.end(), dlakei_vol.span().begin());
    }
}

// The outcome of every process: the highest process number that failed, -1
// when none. Collective.
int failed_rank(bool failed) {
    int r = failed ? mpp::my_id : -1;
    // Reduction through the I/O process: every process reaches it after the
    // last turn's barrier.
    mpp::mpp_land_max_int1(r);
    return r;
}

std::string own_name(const std::string &name, int rank) {
    return name + "." + std::to_string(rank);
}

bool is_weight_record(const char *name) {
    const std::string n = name;
    return n == "infxswgt" || n == "sh2owgt";
}

// The process whose land block holds land cell (i, j) of the whole grid, on
// the I/O process (which holds every block's place); -1 when none does.
int land_cell_owner(int i, int j) {
    for (int r = 0; r < mpp::numprocs; ++r) {
        const int x = mpp::startx(r + 1), y = mpp::starty(r + 1);
        if (i >= x && i < x + mpp::local_nx_size(r + 1) && j >= y &&
            j < y + mpp::local_ny_size(r + 1))
            return r;
    }
    return -1;
}

// The disaggregation weights just read, gathered to the I/O process and
// checked there block by block as the netCDF reader checks them
// (restart_weight_problem): weights that do not sum (average) to 1 make or
// lose water in every step. Every process stops with the I/O process's
// message, which names the file of the process that holds the land cell.
// Collective: every process gathers the same fields under the same switches.
void check_weights(const std::string &inFile, const module_namelist::nlst_rt_record &nl,
                   rt_domain_record &rt) {
    if (!rt_switch(nl) || !(nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1))
        return;
    const bool io = mpp::my_id == mpp::io_id;
    std::vector<float> g(io ? static_cast<std::size_t>(mpp::global_rt_nx) *
                                  static_cast<std::size_t>(mpp::global_rt_ny)
                            : 0);
    std::string problem;
    const auto check = [&](std::span<const float> local, const std::string &var, bool shares) {
        mpp::write_io_rt_real(local, g);
        if (!io || !problem.empty())
            return;
        std::pair<int, int> land{0, 0};
        const std::string p = restart_weight_problem(var, g, mpp::global_rt_nx, mpp::global_rt_ny,
                                                     mpp::rt_aggfactrt, shares, &land);
        if (!p.empty())
            problem = "In RESTART_in_bi() - the hydro restart file " +
                      own_name(inFile, std::max(land_cell_owner(land.first, land.second), 0)) +
                      ": " + p;
    };
    check(rt.infxswgt.span(), "infxswgt", true);
    if (nl.SUBRTSWCRT == 1 && rt.sh2owgt.allocated()) {
        const std::size_t plane = static_cast<std::size_t>(rt.ixrt) * rt.jxrt;
        for (int k = 1; k <= rt.sh2owgt.extent(3); ++k)
            check(std::span<const float>(rt.sh2owgt.data() + (k - 1) * plane, plane),
                  "sh2owgt (soil layer " + std::to_string(k) + ")", false);
    }
    // Broadcast: every process learns the I/O process's finding.
    problem = mpp::mpp_land_bcast_text(problem, mpp::io_id);
    if (!problem.empty())
        hydro_stop(problem);
}

} // namespace

void restart_out_bi(const std::string &outFile, int did) {
    auto &nl = module_namelist::nlst_rt(did);
    auto &rt = module_RT_data::rt_domain(did);

    // Every process writes its temporary in its turn; only when all succeeded
    // do they replace the previous files, so a failed restart leaves the
    // previous one complete under its names.
    std::optional<tavren::OutputFile> out;
    bool ok = true;
    mpp::mpp_land_sync();
    const int turns = mpp::numprocs / turn_size + 1;
    for (int g = 0; g < turns; ++g) {
        if (mpp::my_id / turn_size == g) {
            try {
                out.emplace("restart/" + outFile);
                UniqueFile f(std::fopen(out->temporary().c_str(), "wb"));
                ok = f != nullptr;
                int written = 0;
                const bool fault = restart_fault_after >= 0 && mpp::my_id == restart_fault_rank;
                walk_records(rt, nl, false, [&](const char *, auto v) {
                    if (fault && written >= restart_fault_after)
                        ok = false;
                    ok = ok && mpp::put_unformatted_record(
                                   f.get(), std::span<const typename decltype(v)::element_type>(v));
                    ++written;
                    return ok;
                });
                ok = ok && write_later_records(f.get(), rt, nl);
                if (f) {
                    std::FILE *raw = f.release();
                    ok = std::fclose(raw) == 0 && ok;
                }
            } catch (const std::exception &) {
                ok = false;
            }
        }
        // Every process meets every turn's barrier, member or not.
        mpp::mpp_land_sync();
    }
    if (failed_rank(!ok) >= 0) {
        out.reset();
        hydro_stop("FATAL ERROR: failed to output the hydro restart file.");
    }
    try {
        out->commit();
    } catch (const std::exception &) {
        ok = false;
    }
    if (failed_rank(!ok) >= 0)
        hydro_stop("FATAL ERROR: failed to output the hydro restart file.");
}

void restart_in_bi(const std::string &inFile, int did) {
    auto &nl = module_namelist::nlst_rt(did);
    auto &rt = module_RT_data::rt_domain(did);
    const std::string mine = own_name(inFile, mpp::my_id);

    // The existence test is shared, so that a process whose file is missing
    // does not stop alone while the others wait at the first turn's barrier.
    std::error_code ec;
    const int missing = failed_rank(!std::filesystem::is_regular_file(mine, ec));
    if (missing >= 0)
        hydro_stop("In RESTART_in_bi()- Could not find restart file " +
                   (missing == mpp::my_id ? mine : own_name(inFile, missing)));

    RecordReader r;
    const int turns = mpp::numprocs / turn_size + 1;
    for (int g = 0; g < turns; ++g) {
        if (mpp::my_id / turn_size == g) {
            UniqueFile f(std::fopen(mine.c_str(), "rb"));
            r.f = f.get();
            if (!f) {
                r.unreadable = true;
                r.problem = "it cannot be opened";
            } else {
                walk_records(rt, nl, true, [&](const char *name, auto v) {
                    return r.read(name, v, false, !is_weight_record(name));
                });
                if (!r.failed())
                    read_later_records(r, rt, nl);
            }
            r.f = nullptr;
        }
        // Every process meets every turn's barrier, member or not.
        mpp::mpp_land_sync();
    }
    // Each stop names the file and the record of the highest process that
    // failed, in the same words on every process.
    if (const int bad = failed_rank(r.unreadable); bad >= 0)
        hydro_stop("In RESTART_in_bi() - failed to read the hydro restart file " +
                   own_name(inFile, bad) + ": " + mpp::mpp_land_bcast_text(r.problem, bad));
    if (const int bad = failed_rank(r.non_finite); bad >= 0)
        hydro_stop("In RESTART_in_bi() - NaN or infinite value in the hydro restart file " +
                   own_name(inFile, bad) + ": " + mpp::mpp_land_bcast_text(r.problem, bad));
    check_weights(inFile, nl, rt);
    const std::string header = restart_header_problem(nl.sincedate, rt.his_out_counts);
    if (const int bad = failed_rank(!header.empty()); bad >= 0)
        hydro_stop("In RESTART_in_bi() - the hydro restart file " + own_name(inFile, bad) + ": " +
                   (bad == mpp::my_id ? header : "its date or output count cannot be used"));
    // As the netCDF reader does: the file holds the outputs written before its
    // time, and the restarted run's output at that time is one more. Without
    // it every restart from a binary file would label the channel points one
    // output interval earlier than the run without a break, and a chain of
    // restarts would drift one more each time.
    rt.his_out_counts += 1;
}

} // namespace module_HYDRO_io
