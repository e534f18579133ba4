// module_UDMAP: reading the reach-to-cell mapping file, dealing its records
// out to the processes that own their cells, and building each process's
// local catchments.
#include "model/config/module_UDMAP.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/config/module_namelist.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace module_UDMAP {

tavren::Array1<ludrsl_record> ludrsl;
int lnumrsl = 0;
tavren::Array1<double> basns_area;
tavren::Array1<int> bufi, bufj, bufid;
tavren::Array1<double> bufw;
int lnsize = 0;
int gnpid = 0;
int ter_rt_flag = 0;

void clear_state() {
    ludrsl = {};
    lnumrsl = 0;
    basns_area = {};
    bufi = {}, bufj = {}, bufid = {};
    bufw = {};
    lnsize = 0;
    gnpid = 0;
    ter_rt_flag = 0;
}

namespace {

namespace mpp = module_mpp_land;
using tavren::Array1;

constexpr int copy_halo = 99;
constexpr int no_destination = -999;

bool io_process() {
    return mpp::my_id == mpp::io_id;
}

// One list-directed line on standard output (some fatal messages go there,
// not to the message stream).
void stdout_line(const std::string &text) {
    std::cout << ' ' << text << std::endl;
}

std::string trimmed(const std::string &s) {
    return std::string(tavren::trim_trailing(s));
}

void require_block(std::span<const int> a, int ixrt, int jxrt, const char *what) {
    if (a.size() != static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt))
        hydro_stop(std::string("udmp_ini: ") + what + " holds " + std::to_string(a.size()) +
                   " cells, the block " + std::to_string(ixrt) + " x " + std::to_string(jxrt));
}
void require_block(std::span<const float> a, int ixrt, int jxrt, const char *what) {
    if (a.size() != static_cast<std::size_t>(ixrt) * static_cast<std::size_t>(jxrt))
        hydro_stop(std::string("udmp_ini: ") + what + " holds " + std::to_string(a.size()) +
                   " cells, the block " + std::to_string(ixrt) + " x " + std::to_string(jxrt));
}

// Element (i, j), both from 1, of an ixrt-column block stored column index fastest.
template <class T> T cell(std::span<T> a, int ixrt, int i, int j) {
    return a[static_cast<std::size_t>(j - 1) * ixrt + (i - 1)];
}

// A whole one-dimensional variable; the two getters differ only in their
// messages.
template <class T>
void get1d(const std::string &file, const std::string &name, std::span<T> values,
           const std::string &open_line, const std::string &open_stop,
           const std::string &read_stop) {
    const std::string f = trimmed(file);
    std::optional<tavren::NcFile> nc = tavren::NcFile::try_open(f);
    if (!nc) {
        stdout_line(open_line + f);
        hydro_stop(open_stop + ": '" + f + "'");
    }
    if (!nc->has_var(name)) {
        tavren::msg_line("Read Variable Error file: " + f);
        tavren::msg_line("Read Error: could not find " + name);
        hydro_stop(read_stop + " " + name + " of " + f);
    }
    try {
        nc->get_var(name, values);
        nc->close();
    } catch (const tavren::NcError &e) {
        // Also a variable whose length is not the one the caller expects.
        tavren::msg_line("Read Variable Error file: " + f);
        tavren::msg_line(std::string("Read Error: ") + e.what());
        hydro_stop(read_stop + " " + e.what());
    }
}

// The weights of the records of reach polygons (reach id above 0) are
// numbers from 0 to 1, as the model holds them (4-byte): a NaN would run
// through the reach's flow for the whole run, and a weight outside [0, 1]
// creates or loses water. Records of no reach are never used and are not
// looked at. I/O process.
void check_weights(const std::string &file, Array1<double> &weights, const Array1<int> &ids) {
    const int n = weights.extent(1);
    bool finite = true;
    for (int k = 1; k <= n && finite; ++k)
        finite = !(ids(k) > 0) || std::isfinite(weights(k));
    if (!finite) {
        // The stop ends the run: the unused records may be cleared so that
        // the message names the first record of a reach.
        for (int k = 1; k <= n; ++k)
            if (!(ids(k) > 0))
                weights(k) = 0.0;
        std::optional<tavren::NcFile> nc = tavren::NcFile::try_open(file);
        if (!nc)
            hydro_stop("readudmp: cannot open the mapping file UDMAP_FILE = '" + file + "'");
        try {
            nc->require_finite("regridweight",
                               std::span<const double>(weights.data(), weights.size()));
        } catch (const tavren::NcError &e) {
            hydro_stop(std::string("readudmp: ") + e.what());
        }
    }
    for (int k = 1; k <= n; ++k) {
        const float w = static_cast<float>(weights(k));
        if (ids(k) > 0 && !(w >= 0.0f && w <= 1.0f))
            hydro_stop("readudmp: \"regridweight\" in \"" + file +
                       "\": " + tavren::record(weights(k)) + " at element " + std::to_string(k) +
                       " of data (a record of reach " + std::to_string(ids(k)) +
                       "): a weight must lie between 0 and 1");
    }
}

} // namespace

void get1d_int(const std::string &file, const std::string &name, std::span<int> values) {
    get1d(file, name, values, "FATAL ERROR: Failed to open the netcdf file: ",
          "In get1d_int() -  Failed to open the netcdf file",
          "In get1d_int() - failed to read netcdf variable name.");
}

void get1d_real8(const std::string &file, const std::string &name, std::span<double> values) {
    get1d(file, name, values,
          "failed to open the netcdf file: ", "In get1d_real8() - failed to open the netcdf file.",
          "In get1d_real8() - failed to read netcdf varialbe name. ");
}

void get_dimension(const std::string &file, int &ndata, int &npid) {
    if (io_process()) {
        const std::string f = trimmed(file);
        std::optional<tavren::NcFile> nc = tavren::NcFile::try_open(f);
        if (!nc) {
            stdout_line("FATAL ERROR: Problem opening mapping file: '" + f + "'");
            hydro_stop("In get_dimension() - Problem opening mapping file. UDMAP_FILE = '" + f +
                       "'");
        }
        const std::optional<std::size_t> np = nc->inq_dimlen("polyid");
        if (!np) {
            stdout_line("nf_inq_dimid:  polyid");
            hydro_stop("In get_dimension() - nf_inq_dimid:  polyid");
        }
        const std::optional<std::size_t> nd = nc->inq_dimlen("data");
        if (!nd) {
            stdout_line("nf_inq_dimid:  data");
            hydro_stop("In get_file_dimension() - nf_inq_dimid:  data");
        }
        npid = static_cast<int>(*np);
        ndata = static_cast<int>(*nd);
    }
    mpp::mpp_land_bcast_int1(ndata);
    mpp::mpp_land_bcast_int1(npid);
}

void get_nprocs_map(int ixrt, int jxrt, std::span<const int> i_index, std::span<const int> j_index,
                    std::span<int> dest, int ndata) {
    // Every cell carries 1 + its owner's rank: the halo copy brings the
    // owner's number into each halo cell, and the gather keeps own cells only.
    tavren::Array2<int> mask(ixrt, jxrt);
    mask.fill(mpp::my_id + 1);
    mpp::mpp_land_com_integer(mask, ixrt, jxrt, copy_halo);
    const int gnx = mpp::global_rt_nx, gny = mpp::global_rt_ny;
    tavren::Array2<int> gmask;
    if (io_process())
        gmask.allocate(gnx, gny);
    mpp::write_io_rt_int(mask, gmask);
    if (!io_process())
        return;
    for (int n = 0; n < ndata; ++n) {
        const int i = i_index[n], j = j_index[n];
        if (i < 1 || i > gnx || j < 1 || j > gny) {
            dest[n] = no_destination;
            tavren::msg_record("no mapping for i,j : ", i, j);
            continue;
        }
        dest[n] = gmask(i, j);
        if (dest[n] < 0)
            tavren::msg_record("mapping error in gmask : ", i, j);
    }
}

void readudmp(int ixrt, int jxrt, int &npid, int nreaches) {
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(1);
    const std::string file = trimmed(nl.UDMAP_FILE);
    const bool io = io_process();
    const int np = mpp::numprocs;

    // 1-4. Sizes, cells, and the destination of every record.
    int ndata = 0, P = 0;
    get_dimension(file, ndata, P);
    gnpid = P;
    npid = P;
    Array1<int> i_index(io ? ndata : 0), j_index(io ? ndata : 0), dest(io ? ndata : 0);
    if (io) {
        get1d_int(file, "i_index", i_index);
        get1d_int(file, "j_index", j_index);
    }
    get_nprocs_map(ixrt, jxrt, i_index, j_index, dest, ndata);

    // 5. Records per process, and where each process's run starts in the
    // packed order (the I/O process alone needs the starts).
    Array1<int> counts(np), starts(np);
    if (io) {
        for (int d : dest)
            if (d > 0 && d <= np)
                ++counts(d);
        int next = 1;
        for (int p = 1; p <= np; ++p) {
            starts(p) = counts(p) > 0 ? next : no_destination;
            next += counts(p);
        }
    }
    mpp::mpp_land_bcast_int(np, counts);
    const int mine = counts(mpp::my_id + 1);

    // 6. Cells.
    bufi.allocate(mine);
    bufj.allocate(mine);
    module_mpp_ReachLS::pack_decomp_int(i_index, ndata, dest, counts, starts, bufi);
    module_mpp_ReachLS::pack_decomp_int(j_index, ndata, dest, counts, starts, bufj);
    i_index.deallocate();
    j_index.deallocate();

    // 7. The reach ids of the reach table on every process; the polygon ids
    // on the I/O process.
    Array1<int> links(std::max(nreaches, 0));
    Array1<int> polyid(io ? P : 0);
    if (io) {
        get1d_int(trimmed(nl.ROUTE_LINK_F), "link", links);
        get1d_int(file, "polyid", polyid);
    }
    if (nreaches > 0)
        mpp::mpp_land_bcast_int(nreaches, links);

    // 8. Polygon ids that are no reach of the table become -999; each process
    // checks one block of the polygon list. The two files must describe the
    // same reaches: the water of a polygon whose reach the table lacks would
    // vanish, so such polygons stop the run (on the I/O process, which holds
    // the whole list afterwards). Ids of 0 or less are no reach's (fill
    // values) and are passed over as before.
    {
        const std::vector<int> given(polyid.begin(), polyid.end());
        const std::unordered_set<int> reach_ids(links.begin(), links.end());
        Array1<int> part;
        int part_len = 0;
        module_mpp_ReachLS::com_decomp1dint(polyid, P, part, part_len);
        for (int k = 1; k <= part_len; ++k)
            if (!reach_ids.contains(part(k)))
                part(k) = no_reach;
        module_mpp_ReachLS::com_write1dint(part, part_len, polyid, P);
        if (io) {
            int missing = 0, first = 0;
            for (int k = 1; k <= P; ++k)
                if (polyid(k) == no_reach && given[static_cast<std::size_t>(k - 1)] > 0)
                    if (missing++ == 0)
                        first = given[static_cast<std::size_t>(k - 1)];
            if (missing > 0)
                hydro_stop("readudmp: the mapping file UDMAP_FILE = '" + file + "' maps " +
                           std::to_string(missing) + " of its " + std::to_string(P) +
                           " polygons to reaches that the reach table ROUTE_LINK_F = '" +
                           trimmed(nl.ROUTE_LINK_F) + "' lacks (the first: reach " +
                           std::to_string(first) + ")");
        }
    }
    links.deallocate();

    // 9. The reach id of every record: polygon p owns the next overlaps(p)
    // records.
    Array1<int> ids(io ? ndata : 0);
    if (io) {
        Array1<int> overlaps(P);
        get1d_int(file, "overlaps", overlaps);
        ids.fill(no_reach);
        int next = 1;
        for (int p = 1; p <= P; ++p) {
            const int n = overlaps(p);
            if (n <= 0)
                continue;
            if (n > ndata - next + 1) {
                // More records claimed than the file holds: the claim cannot
                // reach past the last record.
                tavren::msg_record("mapping file: polygon", p, "claims", n, "records,", "only",
                                   ndata - next + 1, "left");
            }
            for (int r = 0; r < n && next <= ndata; ++r)
                ids(next++) = polyid(p);
        }
    }
    polyid.deallocate();

    // 10. Reach ids.
    bufid.allocate(mine);
    module_mpp_ReachLS::pack_decomp_int(ids, ndata, dest, counts, starts, bufid);

    // 11. Weights, checked on the I/O process before the scatter (a stop
    // there ends every process).
    Array1<double> weights(io ? ndata : 0);
    if (io) {
        get1d_real8(file, "regridweight", weights);
        check_weights(file, weights, ids);
    }
    ids.deallocate();
    bufw.allocate(mine);
    module_mpp_ReachLS::pack_decomp_real8(weights, ndata, dest, counts, starts, bufw);

    // 12.
    lnsize = mine;
}

void cleanbuf() {
    bufi.deallocate();
    bufj.deallocate();
    bufw.deallocate();
    bufid.deallocate();
}

void udmp2local(int /*npid*/, int ixrt, int jxrt, std::span<const int> channelgrid,
                int ter_rt_flag) {
    require_block(channelgrid, ixrt, jxrt, "CHANNELGRID");
    ludrsl.deallocate();
    basns_area.deallocate();
    lnumrsl = 0;

    // Own cells of the block in global indices.
    const int sx = mpp::local_startx_rt, sy = mpp::local_starty_rt;
    const int x0 = mpp::left_id >= 0 ? sx + 1 : sx;
    const int x1 = mpp::right_id >= 0 ? sx + ixrt - 2 : sx + ixrt - 1;
    const int y0 = mpp::down_id >= 0 ? sy + 1 : sy;
    const int y1 = mpp::up_id >= 0 ? sy + jxrt - 2 : sy + jxrt - 1;
    const auto used = [&](int r) {
        return bufid(r) > 0 && bufi(r) >= x0 && bufi(r) <= x1 && bufj(r) >= y0 && bufj(r) <= y1;
    };
    const auto channel = [&](int r) {
        return cell(channelgrid, ixrt, bufi(r) - sx + 1, bufj(r) - sy + 1) >= 0;
    };

    // One element per reach, in the order the reach first appears. The file
    // lists a reach's records together; keying by reach id keeps a reach
    // whose polygons are split up in one element too, so no reach is ever
    // listed twice (the per-reach sums count each element once).
    std::unordered_map<int, int> element_of;
    std::vector<int> elem(static_cast<std::size_t>(lnsize) + 1, 0);
    std::vector<int> linkid, ngrids, nch;
    for (int r = 1; r <= lnsize; ++r) {
        if (!used(r))
            continue;
        auto [it, added] = element_of.try_emplace(bufid(r), static_cast<int>(linkid.size()) + 1);
        if (added) {
            linkid.push_back(bufid(r));
            ngrids.push_back(0);
            nch.push_back(0);
        }
        const int e = it->second;
        elem[r] = e;
        ++ngrids[e - 1];
        if (ter_rt_flag == 1 && channel(r))
            ++nch[e - 1];
    }

    lnumrsl = static_cast<int>(linkid.size());
    if (lnumrsl == 0) {
        tavren::msg_line("Warning: no routing links found.");
        cleanbuf();
        return;
    }

    ludrsl.allocate(lnumrsl);
    basns_area.allocate(lnumrsl);
    for (int e = 1; e <= lnumrsl; ++e) {
        ludrsl_record &u = ludrsl(e);
        u.linkid = linkid[e - 1];
        u.ngrids = ngrids[e - 1];
        u.nchgrids = nch[e - 1] >= 1 ? nch[e - 1] : no_channel_cells;
        if (u.nchgrids >= 1) {
            u.ch_i.allocate(u.nchgrids);
            u.ch_j.allocate(u.nchgrids);
            u.ch_weight.allocate(u.nchgrids);
            u.ch_cellarea.allocate(u.nchgrids);
        }
        u.cell_i.allocate(u.ngrids);
        u.cell_j.allocate(u.ngrids);
        u.weight.allocate(u.ngrids);
        u.cellarea.allocate(u.ngrids);
    }

    std::vector<int> filled(static_cast<std::size_t>(lnumrsl), 0), ch_filled(filled);
    for (int r = 1; r <= lnsize; ++r) {
        const int e = elem[r];
        if (e == 0)
            continue;
        ludrsl_record &u = ludrsl(e);
        const int i = bufi(r) - sx + 1, j = bufj(r) - sy + 1;
        const float w = static_cast<float>(bufw(r));
        const int m = ++filled[e - 1];
        u.cell_i(m) = i;
        u.cell_j(m) = j;
        u.weight(m) = w;
        if (u.nchgrids >= 1 && cell(channelgrid, ixrt, i, j) >= 0) {
            const int c = ++ch_filled[e - 1];
            u.ch_i(c) = i;
            u.ch_j(c) = j;
            u.ch_weight(c) = w;
        }
    }
    cleanbuf();
}

void getudmp_area(std::span<const float> area, int ixrt, int jxrt) {
    require_block(area, ixrt, jxrt, "the cell-area grid");
    for (int k = 1; k <= lnumrsl; ++k) {
        ludrsl_record &u = ludrsl(k);
        for (int m = 1; m <= u.nchgrids; ++m)
            u.ch_cellarea(m) = cell(area, ixrt, u.ch_i(m), u.ch_j(m));
        if (u.ngrids < 1) {
            basns_area(k) = 0.0;
            continue;
        }
        double sum = 0.0;
        for (int m = 1; m <= u.ngrids; ++m) {
            u.cellarea(m) = cell(area, ixrt, u.cell_i(m), u.cell_j(m));
            const float part = u.cellarea(m) * u.weight(m); // 4-byte product
            sum += part;
        }
        basns_area(k) = sum;
    }
}

void udmp_ini(int nreaches, int ixrt, int jxrt, std::span<const int> channelgrid, int ovrt,
              int subrt, std::span<const float> area) {
    // Checked before any exchange: every process holds its own block size,
    // and a stop anywhere ends every process.
    require_block(channelgrid, ixrt, jxrt, "CHANNELGRID");
    require_block(area, ixrt, jxrt, "the cell-area grid");
    ter_rt_flag = (ovrt == 1 || subrt == 1) ? 1 : 0;
    int npid = 0;
    readudmp(ixrt, jxrt, npid, nreaches);
    udmp2local(npid, ixrt, jxrt, channelgrid, ter_rt_flag);
    getudmp_area(area, ixrt, jxrt);
}

void get_basn_area_nhd(std::span<float> area) {
    module_mpp_ReachLS::updatelinkv8_mem(basns_area, area);
}

} // namespace module_UDMAP
