#pragma once
// module_HYDRO_io: the lake tables and the lake-to-reach mapping.
//
// Lakes are a list of NLAKES lakes, lake i (from 1) being the i-th entry of
// the lake parameter file (ROUTE_LAKE_F, netCDF): dimension nlakes and the
// variables lake_id, LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC, OrificeA,
// OrificeE, lat, lon, ifd, all required.
//
// The mapping (reach networks) ties every lake to the one reach through which
// it drains and marks the reaches in and around lakes. A reach lies in lake i
// when its waterbody identifier equals lake_id(i); reach j is upstream of
// reach k when TO(j) = LINKID(k).
//
// Outlet rule. A lake is kept when exactly one of its reaches flows into a
// reach whose waterbody is no lake (a reach of another lake does not count,
// nor does a reach of a second lake with the same identifier); its outlet is
// then the global index of that reach, or 0 when the reach it flows into is
// not in the table or has waterbody 0 (no reach then drains the lake as its
// outlet reach). Every other lake is disabled: outlet no_outlet. A disabled
// lake is recognised by its outlet alone and keeps its identifier as read, so
// no reach, whatever its waterbody value, is ever taken for a reach of a
// disabled lake.
//
// Reach types (TYPEL) of reach networks:
//
//      inflow reach (3) --> lake reach (2) --> outlet reach (1) --> reach in no lake
//         no waterbody        in lake i          in lake i
//
// every other reach no_lake_reach. Each inflow reach of a lake with an outlet
// reach is then redirected to drain straight into it (TO := its LINKID).

#include <span>
#include <string>

namespace module_HYDRO_io {

// Reach types of reach networks.
inline constexpr int lake_outlet_reach = 1; // in lake i, flows into a reach in no waterbody
inline constexpr int lake_reach = 2;        // in lake i, flows into a reach with waterbody >= 0
inline constexpr int lake_inflow_reach = 3; // in no waterbody, flows into a reach of lake i
inline constexpr int no_lake_reach = -999;  // every other reach

// Lake outlet list: a lake without a single outlet reach.
inline constexpr int no_outlet = -999;
// Lake index list: a reach that is no lake's outlet.
inline constexpr int no_lake_index = -999;

// Collective. NLAKES on every process: the length of the dimension "nlakes" of
// ROUTE_LAKE_F when that names a netCDF file, else 0. The I/O process writes
// its lines to standard output; a file that cannot be read stops the run.
void read_nsimlakes(int &nlakes, const std::string &route_lake_f);

// Calling process only (the I/O process). The twelve lake variables into the
// caller's arrays, each holding exactly as many values as the file has lakes.
// Any failure stops the run, also a value that is NaN or infinite and a lake
// area of 0 or less.
// Stops the run naming the file and the lake when a lake area is not above 0.
void require_lake_areas(const std::string &file, std::span<const float> LkArea);

void read_route_lake_netcdf(const std::string &file, std::span<float> LkArea,
                            std::span<float> LkMxE, std::span<float> WeirE, std::span<float> WeirC,
                            std::span<float> WeirL, std::span<float> OrificeC,
                            std::span<float> OrificeA, std::span<float> OrificeE,
                            std::span<int> lake_id, std::span<float> lat, std::span<float> lon,
                            std::span<float> ifd);

// Collective, after reachls_ini and the distribution of the reach table.
// Own-block lists (at least nlinksl entries): TYPEL (out), lake index list
// (out: the lake i whose outlet the reach is, else no_lake_index), TO (in; out
// with the inflow reaches redirected), LINKID and waterbody (in).
// Lake lists (at least nlakes entries, the same on every process): outlet
// (in: all 0; out: by the outlet rule above) and lake_id (in; never changed).
void nhdlakemap_mpp(int nlakes, int nlinksl, std::span<int> TYPEL, std::span<int> outlet,
                    std::span<int> lakeidx, std::span<int> TO, std::span<const int> LINKID,
                    std::span<const int> lake_id, std::span<const int> waterbody, int gnlinksl);

// Collective: the outlet rule alone (the first stage of the mapping); outlet
// as in nhdlakemap_mpp.
void nhdlakemap_scan(int nlakes, int nlinksl, std::span<int> outlet, std::span<const int> TO,
                     std::span<const int> LINKID, std::span<const int> lake_id,
                     std::span<const int> waterbody, int gnlinksl);

// The mapping on the calling process alone, over lists that hold the whole
// network (nlinksl reaches): the same results as nhdlakemap_mpp, with no
// exchange. gnlinksl is not used.
void nhdlakemap(int nlakes, int nlinksl, std::span<int> TYPEL, std::span<int> outlet,
                std::span<int> lakeidx, std::span<int> TO, std::span<const int> LINKID,
                std::span<const int> lake_id, std::span<const int> waterbody, int gnlinksl);

// Collective. Writes "LAKE_TYPES.nc" (64-bit offset, replacing a file of that
// name) on the I/O process: dimension "link" of gnlinksl, integer variables
// "LINKID" and "TYPEL" in global reach order, from every process's own block.
// Any netCDF failure stops the run.
void output_lake_types(int gnlinksl, std::span<const int> LINKID, std::span<const int> TYPEL);

} // namespace module_HYDRO_io
