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
// record with the array the record holds.
template <class Rec>
void walk_records(rt_domain_record &rt, module_namelist::nlst_rt_record &nl, bool reading,
                  Rec &&rec) {
    if (!rec(std::span<int>(&rt.his_out_counts, 1)))
        return;
    nl.sincedate = tavren::fit_text(nl.sincedate, 19);
    if (!rec(std::span<char>(nl.sincedate.data(), 19)))
        return;
    for (auto *a : {&rt.stc, &rt.smc, &rt.sh2ox})
        if (!rec(a->span()))
            return;
    for (auto *a :
         {&rt.smcmax1, &rt.smcref1, &rt.smcwlt1, &rt.infxsrt, &rt.soldrain, &rt.sfcheadrt})
        if (!rec(a->span()))
            return;
    // A run without subsurface or overland routing starts without ponded
    // water on the land grid, whatever the file holds.
    if (reading && nl.SUBRTSWCRT == 0 && nl.OVRTSWCRT0 == 0)
        rt.sfcheadrt.fill(0.0f);
    if (!rt_switch(nl))
        return;
    if (nl.CHANRTSWCRT == 1) {
        if (!rec(rt.hlink.span()) || !rec(column(rt.qlink, 1)) || !rec(column(rt.qlink, 2)) ||
            !rec(rt.cvol.span()) || !rec(rt.resht.span()) || !rec(rt.qlakeo.span()) ||
            !rec(rt.lake_inflort.span()))
            return;
    }
    if (nl.GWBASESWCRT == 1 && !rec(rt.z_gwsubbas.span()))
        return;
    if (nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1) {
        if (!rec(rt.QBDRYRT.span()) || !rec(rt.infxswgt.span()) || !rec(rt.sfcheadsubrt.span()))
            return;
        if (nl.SUBRTSWCRT == 1 && !rec(rt.sh2owgt.span()))
            return;
        if (!rec(rt.qstrmvolrt.span()))
            return;
        // The retention depth is written but never read back: a restarted
        // run keeps the one of its initialisation.
        if (!reading)
            rec(rt.RETDEPRT.span());
    }
}

// The bank model's node state follows the last record of walk_records, so
// that a file written without it (older, or without the bank model) ends
// there and the reader keeps the set-up values (bankFree = bankVol, no
// overflow). It is kept only where the walk reaches its end.
bool bank_records(const rt_domain_record &rt, const module_namelist::nlst_rt_record &nl) {
    return nl.OVERBANK != 0 && rt_switch(nl) && (nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1) &&
           rt.bankFree.allocated();
}
bool overflow_records(const rt_domain_record &rt, const module_namelist::nlst_rt_record &nl) {
    return bank_records(rt, nl) && nl.OVERBANK == 2 && rt.bankOverflow.allocated();
}

bool write_bank_records(std::FILE *f, const rt_domain_record &rt,
                        const module_namelist::nlst_rt_record &nl) {
    if (!bank_records(rt, nl))
        return true;
    if (!mpp::put_unformatted_record(f, std::span<const float>(rt.bankFree.span())))
        return false;
    if (!overflow_records(rt, nl))
        return true;
    return mpp::put_unformatted_record(f, std::span<const float>(rt.bankOverflow.span())) &&
           mpp::put_unformatted_record(f, std::span<const int>(&rt.bankOverflowSteps, 1));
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

// Reads past the retention depth (never read back) to the bank records; each
// is taken only when read whole. False when a bank record read whole holds a
// NaN or infinity.
bool read_bank_records(std::FILE *f, rt_domain_record &rt,
                       const module_namelist::nlst_rt_record &nl) {
    if (!bank_records(rt, nl))
        return true;
    std::vector<float> skip(rt.RETDEPRT.size());
    if (mpp::read_unformatted_record(f, std::span<float>(skip)) != 0)
        return true;
    std::vector<float> free(rt.bankFree.size());
    if (mpp::read_unformatted_record(f, std::span<float>(free)) != 0)
        return true;
    if (!finite_record(std::span<float>(free)))
        return false;
    std::copy(free.begin(), free.end(), rt.bankFree.span().begin());
    if (!overflow_records(rt, nl))
        return true;
    std::vector<float> over(rt.bankOverflow.size());
    int steps = 0;
    if (mpp::read_unformatted_record(f, std::span<float>(over)) != 0 ||
        mpp::read_unformatted_record(f, std::span<int>(&steps, 1)) != 0)
        return true;
    if (!finite_record(std::span<float>(over)))
        return false;
    std::copy(over.begin(), over.end(), rt.bankOverflow.span().begin());
    rt.bankOverflowSteps = steps;
    return true;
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
                walk_records(rt, nl, false, [&](auto v) {
                    if (fault && written >= restart_fault_after)
                        ok = false;
                    ok = ok && mpp::put_unformatted_record(
                                   f.get(), std::span<const typename decltype(v)::element_type>(v));
                    ++written;
                    return ok;
                });
                ok = ok && write_bank_records(f.get(), rt, nl);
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

    bool ok = true, finite = true;
    int record = 0, bad_record = -1; // records counted from 1
    const int turns = mpp::numprocs / turn_size + 1;
    for (int g = 0; g < turns; ++g) {
        if (mpp::my_id / turn_size == g) {
            UniqueFile f(std::fopen(mine.c_str(), "rb"));
            ok = f != nullptr;
            if (ok)
                walk_records(rt, nl, true, [&](auto v) {
                    ++record;
                    ok = mpp::read_unformatted_record(f.get(), v) == 0;
                    finite = !ok || finite_record(v);
                    if (!finite)
                        bad_record = record;
                    return ok && finite;
                });
            if (ok && finite)
                finite = read_bank_records(f.get(), rt, nl);
        }
        // Every process meets every turn's barrier, member or not.
        mpp::mpp_land_sync();
    }
    if (const int bad = failed_rank(!ok); bad >= 0)
        hydro_stop("In RESTART_in_bi() - failed to read the hydro restart file " +
                   own_name(inFile, bad));
    if (const int bad = failed_rank(!finite); bad >= 0) {
        // The record of the failing process (a bank record past the walk: none).
        mpp::mpp_land_max_int1(bad_record);
        hydro_stop("In RESTART_in_bi() - NaN or infinite value in the hydro restart file " +
                   own_name(inFile, bad) +
                   (bad_record > 0 ? " (record " + std::to_string(bad_record) + ")" : ""));
    }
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
