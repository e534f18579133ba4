// module_HYDRO_io: the groundwater inputs (basin layout, bucket parameters,
// two-dimensional groundwater fields).
#include "model/io/module_HYDRO_io_groundwater.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace module_HYDRO_io {

namespace {

using tavren::Array1;
using tavren::Array2;

// Loads the groundwater setup: the basin of each cell, the bucket parameters, and the fields of
// the two-dimensional groundwater model. In the parallel readers the I/O process alone reads files
// and holds whole grids; the others receive blocks or broadcasts, so all processes must make the
// same collective calls in the same order. A layout reader yields the masks and the basin count,
// simp_gw_ind turns a mask into the list of basins held locally, and get_gw_strm_msk_lind and
// read_gwbuckparm work from such a list. readbucket_nhd matches buckets by identifier instead, and
// readgw2d stands apart from the buckets.
constexpr int not_channel = -9999; // gw_strm_msk off the channel network
constexpr int not_held = -999;     // gw_strm_msk_lind, gw_buck_found
constexpr int ring_type = 2;       // cell type of the outer ring of the routing grid
constexpr const char *bucket_table = "GWBUCKPARM.TBL";
constexpr const char *gw2d_file = "./gwhires.nc";

bool io_process() {
    return module_mpp_land::my_id == module_mpp_land::io_id;
}

std::string trimmed(const std::string &s) {
    return std::string(tavren::trim_trailing(s));
}

// Allocates only when the array is missing or shorter than n. One that is long enough keeps its
// size and contents, so entries a reader skips hold on to their earlier values.
template <class T> void ensure_size(Array1<T> &a, int n) {
    if (!a.allocated() || static_cast<int>(a.size()) < n)
        a.allocate(std::max(n, 0));
}

// The exponential bucket (GWBASESWCRT 1) steps only with a capacity above 0,
// while the drainage of its land still flows in: without one, that water
// would be lost. The pass-through bucket (2) has no use for Zmax.
bool has_room(float zmax) {
    // Schemes other than 1 pass with any capacity. Under scheme 1 a NaN is turned down too, since
    // NaN > 0 is false.
    return module_namelist::nlst_rt(1).GWBASESWCRT != 1 || zmax > 0.0f;
}
constexpr const char *room_needed =
    "with GWBASESWCRT = 1 in hydro.namelist a bucket needs a capacity above 0, or the drainage "
    "it takes is lost";

// Collective: the smallest v > 0 of all processes, 0 where none holds one.
int smallest_over_processes(int v) {
    // Gets a minimum out of a maximum: values go in negated, and "none" goes in as the lowest int,
    // which loses to every real entry. Processes holding 7, 0 and 3 send -7, the lowest int and
    // -3; the maximum -3 comes back as 3.
    int m = v > 0 ? -v : std::numeric_limits<int>::min();
    module_mpp_land::mpp_land_max_int1(m);
    return m == std::numeric_limits<int>::min() ? 0 : -m;
}

// Text layout on whole grids: M (land grid) from the text file, the first
// record into the northern row; S = the basin of the land cell above every
// channel cell of CH, -9999 elsewhere; numbasns = max(0, largest value of M).
void text_layout(const std::string &file, Array2<int> &M, Array2<int> &S, const Array2<int> &CH,
                 int aggfactrt, int &numbasns) {
    const int nx = M.extent(1), ny = M.extent(2);
    const int nxrt = S.extent(1), nyrt = S.extent(2);
    std::ifstream in(file);
    if (!in)
        hydro_stop("failed to open the groundwater basin mask file: " + file);
    try {
        tavren::FreeFormatReader r(in, file);
        // Each row lies contiguous in i, so the address of M(1, j) starts a run of nx values.
        // Counting j down puts the first record into row ny.
        for (int j = ny; j >= 1; --j)
            r.read(std::span<int>(&M(1, j), static_cast<std::size_t>(nx)));
    } catch (const tavren::TextReadError &e) {
        hydro_stop("failed to read the groundwater basin mask file: " + file + ": " + e.what());
    }
    numbasns = 0;
    // Taken over the whole mask, so a basin without a channel cell counts here, unlike in
    // grid_layout.
    for (const int v : M)
        numbasns = std::max(numbasns, v);
    S.fill(not_channel);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            for (int b = 1; b <= aggfactrt; ++b)
                for (int a = 1; a <= aggfactrt; ++a) {
                    // Each land cell covers aggfactrt x aggfactrt routing cells: with aggfactrt =
                    // 4, i = 2 covers ii = 5 to 8.
                    const int ii = (i - 1) * aggfactrt + a, jj = (j - 1) * aggfactrt + b;
                    // The routing grid may be smaller than the land grid times aggfactrt; land
                    // cells reaching past its edge must not write outside S.
                    if (ii > nxrt || jj > nyrt)
                        continue;
                    if (CH(ii, jj) >= 0)
                        S(ii, jj) = M(i, j);
                }
}

// Routing-grid layout on whole grids: R = "basn_msk" of the routing-grid file
// of domain 1, rows turned south-first (a file or variable that cannot be
// read stops the run); S = R on channel cells, -9999 elsewhere; numbasns =
// the largest value on channel cells (at least 0).
void grid_layout(Array2<int> &R, Array2<int> &S, const Array2<int> &CH, int &numbasns) {
    tavren::msg_line("read bucket information from Fulldom file");
    const int nx = R.extent(1), ny = R.extent(2);
    get2d_int("basn_msk", R, nx, ny, trimmed(module_namelist::nlst_rt(1).GEO_FINEGRID_FLNM), true);
    // Must come before the loop, which pairs R and CH cell by cell; without the turn each channel
    // cell would take its basin from the mirrored row.
    tavren::reverse_rows(R.span(), static_cast<std::size_t>(R.extent(1)));
    numbasns = 0;
    S.fill(not_channel);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            if (CH(i, j) >= 0) {
                S(i, j) = R(i, j);
                // Only channel cells count: if basin 12 has none and the largest number on a
                // channel cell is 9, the result is 9.
                numbasns = std::max(numbasns, R(i, j));
            }
}

} // namespace

// Collective. Gathers the channel cells on the I/O process, builds the masks there on whole grids
// and deals out the blocks. Only one of gwbas_msk and gwbas_msk_rt is written, depending on the
// layout, and flag is set only for the routing-grid layout; with the text layout it keeps the
// caller's value.
void mpp_read_simp_gw(int /*ix*/, int /*jx*/, int ixrt, int jxrt, std::span<int> gwbas_msk,
                      const std::string &file, std::span<int> gw_strm_msk, int &numbasns,
                      std::span<const int> ch_netrt, int aggfactrt, std::span<int> gwbas_msk_rt,
                      int &flag) {
    using namespace module_mpp_land;
    const bool io = io_process();
    // Allocated on the I/O process only; elsewhere the gather and the decompositions are handed
    // empty arrays.
    Array2<int> CH, S;
    if (io) {
        CH.allocate(global_rt_nx, global_rt_ny);
        S.allocate(global_rt_nx, global_rt_ny);
    }
    write_io_rt_int(ch_netrt, CH);

    // The I/O process decides which layout every process follows.
    const std::string f = trimmed(file);
    int text = 0;
    std::error_code ec; // a name that cannot be looked up is no file
    // Only the I/O process looks for the file. If each process looked for itself, differing
    // answers would send them into different collective calls below.
    if (io)
        text = (!f.empty() && std::filesystem::exists(f, ec)) ? 1 : 0;
    mpp_land_bcast_int1(text);

    // Only the I/O process computes the count; the others hold this 0 until the broadcast at the
    // end.
    numbasns = 0;
    if (text == 1) {
        Array2<int> M;
        if (io) {
            M.allocate(global_nx, global_ny);
            text_layout(f, M, S, CH, aggfactrt, numbasns);
        }
        decompose_data_int(M, gwbas_msk);
    } else {
        flag = 99;
        Array2<int> R;
        if (io) {
            R.allocate(global_rt_nx, global_rt_ny);
            grid_layout(R, S, CH, numbasns);
        }
        decompose_rt_int(R, gwbas_msk_rt, global_rt_nx, global_rt_ny, ixrt, jxrt);
    }
    decompose_rt_int(S, gw_strm_msk, global_rt_nx, global_rt_ny, ixrt, jxrt);
    mpp_land_bcast_int1(numbasns);
}

void read_simp_gw(int ix, int jx, int ixrt, int jxrt, Array2<int> &gwbas_msk,
                  const std::string &file, Array2<int> &gw_strm_msk, int &numbasns,
                  const Array2<int> &ch_netrt, int aggfactrt) {
    // The masks are built in local arrays and moved out, so the outputs take these extents
    // whatever size they had before.
    Array2<int> M(ix, jx), S(ixrt, jxrt);
    text_layout(trimmed(file), M, S, ch_netrt, aggfactrt, numbasns);
    gwbas_msk = std::move(M);
    gw_strm_msk = std::move(S);
}

void read_simp_gw_full(int ixrt, int jxrt, Array2<int> &gw_strm_msk, int &numbasns,
                       const Array2<int> &ch_netrt, Array2<int> &gwbas_msk_rt) {
    // Works like the routing-grid branch of mpp_read_simp_gw but without any decomposition, so
    // ch_netrt must cover the whole ixrt x jxrt grid.
    Array2<int> R(ixrt, jxrt), S(ixrt, jxrt);
    grid_layout(R, S, ch_netrt, numbasns);
    gwbas_msk_rt = std::move(R);
    gw_strm_msk = std::move(S);
}

// numbasns goes in as the count of the whole domain and comes out as the count held here; the
// first is saved in gnumbasns. A mask of 5, 2, 5, -9999 with numbasns = 6 gives basnsInd = 2, 5,
// numbasns = 2 and gnumbasns = 6. A second call has to start from the domain's count again, or
// basins with higher numbers drop out.
void simp_gw_ind(int nx, int ny, std::span<const int> mask, int &numbasns, int &gnumbasns,
                 Array1<int> &basnsInd) {
    gnumbasns = numbasns;
    // One flag for each number from 0 to gnumbasns, so that a basin number is its own index. Flag
    // 0 is never set.
    std::vector<char> present(static_cast<std::size_t>(std::max(gnumbasns, 0)) + 1, 0);
    const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    for (std::size_t c = 0; c < cells && c < mask.size(); ++c) {
        const int v = mask[c];
        if (v > 0 && v <= gnumbasns)
            present[static_cast<std::size_t>(v)] = 1;
    }
    numbasns = static_cast<int>(std::count(present.begin(), present.end(), 1));
    basnsInd.allocate(numbasns);
    int k = 0;
    // Walking the flags upward lists each basin once and in ascending order, whatever the order of
    // the cells.
    for (int b = 1; b <= gnumbasns; ++b)
        if (present[static_cast<std::size_t>(b)])
            basnsInd(++k) = b;
}

void simp_gw_ind_full(int nx, int ny, std::span<const int> mask, int &numbasns, int &gnumbasns,
                      Array1<int> &basnsInd) {
    simp_gw_ind(nx, ny, mask, numbasns, gnumbasns, basnsInd);
}

// Turns basin numbers into 1-based positions in basnsInd, the same index under which
// read_gwbuckparm stores a basin's parameters. With basnsInd = 2, 5 the cells 5, 3, -9999 become
// 2, -999, -999.
void get_gw_strm_msk_lind(int ixrt, int jxrt, std::span<const int> gw_strm_msk, int numbasns,
                          std::span<const int> basnsInd, std::span<int> gw_strm_msk_lind) {
    // Position of each basin number in the list; the first one where a number
    // repeats.
    std::unordered_map<int, int> position;
    // Bounded by both counts, so a list shorter than numbasns is not read past its end.
    const int n = std::min(numbasns, static_cast<int>(basnsInd.size()));
    for (int k = 1; k <= n; ++k)
        position.emplace(basnsInd[static_cast<std::size_t>(k - 1)], k);
    const std::size_t cells = static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt);
    for (std::size_t c = 0; c < cells; ++c) {
        int pos = not_held;
        if (const int v = gw_strm_msk[c]; v > 0)
            if (const auto it = position.find(v); it != position.end())
                pos = it->second;
        gw_strm_msk_lind[c] = pos;
    }
}

// Collective. The table goes by position: record b belongs to basin b whatever its first field
// says, and that field is only passed on as the identifier. Every process receives the whole table
// and copies the record of basin basnsInd(k) into element k, so basnsInd needs at least numbasns
// entries.
void read_gwbuckparm(int numbasns, int gnumbasns, std::span<const int> basnsInd,
                     Array1<float> &gw_buck_coeff, Array1<float> &gw_buck_exp,
                     Array1<float> &gw_buck_zmax, Array1<double> &z_gwsubbas,
                     Array1<int> &gw_buck_id) {
    using namespace module_mpp_land;
    const int gn = std::max(gnumbasns, 0);
    Array1<float> coeff(gn), expon(gn), zmax(gn), zinit(gn);
    Array1<int> id(gn);
    int records = gn; // records read: fewer than gn give every basin record 1

    if (io_process() && gn > 0) {
        std::ifstream in(bucket_table);
        if (!in)
            hydro_stop(std::string("read_gwbuckparm: failed to open ") + bucket_table);
        std::string line;
        std::getline(in, line); // header, not interpreted
        int read = 0;
        for (int b = 1; b <= gn; ++b) {
            if (!std::getline(in, line))
                break;
            // getline leaves the carriage return of a CRLF line end in place.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            try {
                // Fields are cut by column, counted from 1: 1-8, 10-15, 17-22, 24-29 and 31-37.
                // The single columns between them are not read, so a shifted value is cut in the
                // wrong place.
                id(b) = tavren::fixed_int(line, 1, 8);
                coeff(b) = tavren::fixed_real<float>(line, 10, 6, 4);
                expon(b) = tavren::fixed_real<float>(line, 17, 6, 3);
                zmax(b) = tavren::fixed_real<float>(line, 24, 6, 2);
                zinit(b) = tavren::fixed_real<float>(line, 31, 7, 4);
            } catch (const tavren::TextReadError &e) {
                hydro_stop("read_gwbuckparm: failed to read record " + std::to_string(b) + " of " +
                           bucket_table + ": " + e.what());
            }
            // Needed besides the capacity test further down, which catches a NaN only under scheme
            // 1 and looks at Zmax alone.
            if (!std::isfinite(coeff(b)) || !std::isfinite(expon(b)) || !std::isfinite(zmax(b)) ||
                !std::isfinite(zinit(b)))
                hydro_stop("read_gwbuckparm: record " + std::to_string(b) + " of " + bucket_table +
                           " holds a value that is NaN or infinite: " + line);
            read = b;
        }
        // Must precede the fill below, which would otherwise spread a first record that was never
        // read.
        if (read == 0)
            hydro_stop(std::string("read_gwbuckparm: no bucket record in ") + bucket_table);
        records = read;
        // Any shortfall counts: with 9 records for 10 basins, records 2 to 9 are given up as well.
        // The identifiers become the basin numbers, also for basin 1.
        if (read < gn) {
            // A short table: every basin takes the first record.
            for (int b = 1; b <= gn; ++b) {
                coeff(b) = coeff(1);
                expon(b) = expon(1);
                zmax(b) = zmax(1);
                zinit(b) = zinit(1);
                id(b) = b;
            }
        }
    }
    // Every process takes part in the six broadcasts.
    mpp_land_bcast_real(gn, coeff);
    mpp_land_bcast_real(gn, expon);
    mpp_land_bcast_real(gn, zmax);
    mpp_land_bcast_real(gn, zinit);
    mpp_land_bcast_int(gn, id);
    // Sent to all because each process words the stop below itself and has to name the same
    // record.
    mpp_land_bcast_int1(records);

    const int n = std::max(numbasns, 0);
    ensure_size(gw_buck_coeff, n);
    ensure_size(gw_buck_exp, n);
    ensure_size(gw_buck_zmax, n);
    ensure_size(z_gwsubbas, n);
    ensure_size(gw_buck_id, n);
    for (int k = 1; k <= n; ++k) {
        const int b = basnsInd[static_cast<std::size_t>(k - 1)];
        if (b < 1 || b > gn)
            continue; // names no record
        gw_buck_coeff(k) = coeff(b);
        gw_buck_exp(k) = expon(b);
        gw_buck_zmax(k) = zmax(b);
        z_gwsubbas(k) = zinit(b);
        gw_buck_id(k) = id(b);
    }

    // The basins held here are the basins whose drainage the buckets take.
    int basin = 0;
    // Only basins held by some process are tested, so a capacity of 0 in a record nobody uses does
    // not stop the run.
    for (int k = 1; k <= n; ++k)
        if (const int b = basnsInd[static_cast<std::size_t>(k - 1)];
            b >= 1 && b <= gn && !has_room(zmax(b)) && (basin == 0 || b < basin))
            basin = b;
    // Reached by every process, also by those that found nothing; afterwards all agree on the
    // basin and stop together.
    basin = smallest_over_processes(basin);
    if (basin > 0) {
        // After a short table the basin's value came from record 1, so that is the record to name;
        // zmax(1) then equals zmax(basin).
        const int record = records < gn ? 1 : basin;
        hydro_stop("read_gwbuckparm: record " + std::to_string(record) + " of " + bucket_table +
                   " gives basin " + std::to_string(basin) +
                   " the capacity Zmax = " + tavren::record(zmax(record)) + ": " + room_needed);
    }
}

// Collective. Spreads the file's whole parameter table and looks up each local linkid among its
// ComID values. A match copies the three parameters and sets gw_buck_found to 1; without one it is
// -999 and the parameters are not written.
void readbucket_nhd(const std::string &file, int numbasns, Array1<float> &gw_buck_coeff,
                    Array1<float> &gw_buck_exp, Array1<float> &gw_buck_zmax,
                    std::span<const int> linkid, Array1<int> &gw_buck_found) {
    using namespace module_mpp_land;
    const bool io = io_process();
    const std::string f = trimmed(file);
    // Filled on the I/O process only, and emptied there once the variables are read, so the file
    // is not held open through the broadcasts.
    std::optional<tavren::NcFile> nc;
    int n = 0;
    if (io) {
        nc = tavren::NcFile::try_open(f);
        if (!nc) {
            // The stop's own text does not say which file it could not open.
            tavren::msg_line("Problem opening GWBUCKPARM_FILE = '" + f + "'");
            hydro_stop("Failed to open GWBUCKET Parameter file. GWBUCKPARM_FILE = '" + f + "'");
        }
        const auto len = nc->inq_dimlen("BasinDim");
        if (!len)
            hydro_stop("Failed read GBUCKETPARM - nf_inq_dimid:  BasinDim");
        n = static_cast<int>(*len);
    }
    // The other processes learn the table's length here, so this has to come before the
    // allocations.
    mpp_land_bcast_int1(n);
    Array1<float> coeff(n), expon(n), zmax(n);
    Array1<int> comid(n);

    if (io) {
        auto read = [&](const char *name, auto &values) {
            if (!nc->has_var(name)) {
                tavren::msg_line(std::string("could not find ") + name + " from " + f);
                hydro_stop(std::string("Failed to read BUCKETPARM: no ") + name + " in " + f);
            }
            try {
                nc->get_var(name, values);
                // Bucket parameters of NaN or infinity would spread into
                // every reach they feed.
                if constexpr (std::is_same_v<std::ranges::range_value_t<decltype(values)>, float>)
                    nc->require_finite(name, std::span<const float>(values.data(), values.size()));
            } catch (const tavren::NcError &e) {
                tavren::msg_line(std::string("could not read ") + name + " from " + f + ": " +
                                 e.what());
                hydro_stop(std::string("Failed to read BUCKETPARM: ") + e.what());
            }
        };
        // Each call relies on its array already having the length of BasinDim. The lambda takes
        // both element types; the test for finite values is compiled in for the three float arrays
        // and left out for ComID.
        read("Coeff", coeff);
        read("Expon", expon);
        read("Zmax", zmax);
        read("ComID", comid);
        nc.reset();
    }
    // n is the same everywhere, so either all processes take part or all skip. With n = 0 no
    // bucket is found.
    if (n > 0) {
        mpp_land_bcast_real_1d(coeff);
        mpp_land_bcast_real_1d(expon);
        mpp_land_bcast_real_1d(zmax);
        mpp_land_bcast_int(n, comid);
    }

    // First row of each reach identifier, in file order.
    std::unordered_map<int, int> row;
    row.reserve(static_cast<std::size_t>(n));
    // emplace leaves an existing key alone: a ComID standing in rows 2 and 5 keeps row 2.
    for (int r = 1; r <= n; ++r)
        row.emplace(comid(r), r);

    const int nb = std::max(numbasns, 0);
    ensure_size(gw_buck_coeff, nb);
    ensure_size(gw_buck_exp, nb);
    ensure_size(gw_buck_zmax, nb);
    ensure_size(gw_buck_found, nb);
    for (int k = 1; k <= nb; ++k) {
        gw_buck_found(k) = not_held;
        // linkid must hold at least nb entries; its k-th one belongs to bucket k.
        const auto it = row.find(linkid[static_cast<std::size_t>(k - 1)]);
        if (it == row.end())
            continue;
        gw_buck_coeff(k) = coeff(it->second);
        gw_buck_exp(k) = expon(it->second);
        gw_buck_zmax(k) = zmax(it->second);
        gw_buck_found(k) = 1;
    }

    // The rows that buckets of this network take.
    int bad_row = 0;
    // Tests only the rows matched by a local bucket. Row numbers can be compared between processes
    // because all hold the same table.
    for (int k = 1; k <= nb; ++k)
        if (const auto it = row.find(linkid[static_cast<std::size_t>(k - 1)]);
            it != row.end() && !has_room(zmax(it->second)) &&
            (bad_row == 0 || it->second < bad_row))
            bad_row = it->second;
    bad_row = smallest_over_processes(bad_row);
    // Each process can word this itself, even if the row was matched elsewhere, as it has the full
    // zmax and comid.
    if (bad_row > 0)
        hydro_stop("readbucket_nhd: \"Zmax\" in \"" + f + "\" is " + tavren::record(zmax(bad_row)) +
                   " at element " + std::to_string(bad_row) + " of BasinDim (ComID " +
                   std::to_string(comid(bad_row)) + "): " + room_needed);
}

// Collective. Reads five whole-grid fields on the I/O process, gives every process its routing
// block and then adjusts the blocks locally.
void readgw2d(int ix, int jx, std::span<float> hc, std::span<float> head, std::span<float> botelv,
              std::span<float> por, std::span<int> ltype, float ihshift) {
    using namespace module_mpp_land;
    const int gnx = global_rt_nx, gny = global_rt_ny;
    Array2<float> HC, IHEAD, BOTELV, POR;
    Array2<int> LTYPE;
    if (io_process()) {
        // The model was chosen: running on without its fields is no option,
        // nor is running on missing values where a field is absent.
        const std::optional<tavren::NcFile> f = tavren::NcFile::try_open(gw2d_file);
        if (!f)
            hydro_stop(std::string("readgw2d: failed to open the groundwater file: ") + gw2d_file);
        for (const std::string name : {"HC", "IHEAD", "BOTELV", "POR", "LTYPE"})
            if (!f->has_var(name) && (name == "LTYPE" || !f->has_var(name + "_M")))
                hydro_stop("readgw2d: variable " + name + " is missing from " + gw2d_file);
        for (auto *a : {&HC, &IHEAD, &BOTELV, &POR})
            a->allocate_bounds({{{1, gnx}, {1, gny}}}, missing_real_file);
        LTYPE.allocate_bounds({{{1, gnx}, {1, gny}}}, missing_int);
        get2d_real("HC", HC, gnx, gny, gw2d_file, true);
        get2d_real("IHEAD", IHEAD, gnx, gny, gw2d_file, true);
        get2d_real("BOTELV", BOTELV, gnx, gny, gw2d_file, true);
        get2d_real("POR", POR, gnx, gny, gw2d_file, true);
        get2d_int("LTYPE", LTYPE, gnx, gny, gw2d_file, true);
        // Set on the whole grid before it is divided, so only the model's outer edge becomes ring
        // and not the edges of each block. It overrides the file: a 0 on the edge never reaches
        // the masking of type 0 at the end.
        for (int j = 1; j <= gny; ++j) {
            LTYPE(1, j) = ring_type;
            LTYPE(gnx, j) = ring_type;
        }
        for (int i = 1; i <= gnx; ++i) {
            LTYPE(i, 1) = ring_type;
            LTYPE(i, gny) = ring_type;
        }
    }
    // The five decompositions are collective and must run in the same order on every process.
    decompose_rt_int(LTYPE, ltype, gnx, gny, ix, jx);
    decompose_rt_real(HC, hc, gnx, gny, ix, jx);
    decompose_rt_real(IHEAD, head, gnx, gny, ix, jx);
    decompose_rt_real(BOTELV, botelv, gnx, gny, ix, jx);
    decompose_rt_real(POR, por, gnx, gny, ix, jx);

    const std::size_t cells = static_cast<std::size_t>(ix) * static_cast<std::size_t>(jx);
    // Covers the whole ix x jx block with its halo, so shift and masking reach the halo cells
    // without an exchange.
    for (std::size_t c = 0; c < cells; ++c) {
        head[c] = head[c] + ihshift;
        // Type 0 cells lose the hc and por that were read, but their head keeps the file's value
        // plus ihshift.
        if (ltype[c] == 0) {
            hc[c] = 0.0f;
            por[c] = 1.0E22f;
        }
    }
}

} // namespace module_HYDRO_io
